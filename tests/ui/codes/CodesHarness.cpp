// CodesHarness: see the header.
#include "CodesHarness.h"

#include <QStackedWidget>
#include <QTest>
#include <fstream>

namespace tallykeep::CodesTesting {
namespace {

// A ceiling, not a pause: reading a 2 MiB file of links takes seconds under the sanitizers.
constexpr int patience = 30000;

// Searches all descendants, not just direct children. Hidden matches are passed over, so a dialog
// that is closed but not yet deleted doesn't count. A null objectName accepts any name.
template <class Widget>
Widget* visibleChild(const QObject& parent, const char* objectName = nullptr)
{
    for (Widget* widget : parent.findChildren<Widget*>()) {
        if (widget->isVisible() && (!objectName || widget->objectName() == objectName)) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

// The label goes into the URI as it is, so callers percent-encode it themselves: a space is "%20",
// a line feed "%0A".
std::string link(const std::string& label)
{
    return "otpauth://totp/" + label + "?secret=" + rfcSecret;
}

LocalVault vaultWith(const std::vector<std::string>& links)
{
    LocalVault vault;
    for (const std::string& text : links) {
        vault.document.entries.push_back(CodeEntry { Uuid::random(), SecureString(text) });
    }
    return vault;
}

// The order matters: the vault is added before the library is made, because vault() dereferences
// the library's selection, and the clock is set before the view is built, so that its first rows
// show the codes of the given time.
CodesHarness::CodesHarness(
    const LocalVault& contents, std::chrono::milliseconds now, Clipboard clipboard)
{
    m_vaultID = m_harness.addVault("Personal", contents);
    m_library = m_harness.makeLibrary(false);
    m_harness.clock.setWallTime(std::chrono::system_clock::time_point(now));
    SecretPasteboard* pasteboard = &m_harness.pasteboard;
    // Both objects are members because the view goes on copying after this constructor returns.
    if (clipboard == Clipboard::system) {
        m_systemClipboard = std::make_unique<QtPasteboard>();
        m_systemPasteboard
            = std::make_unique<SecretPasteboard>(*m_systemClipboard, m_harness.clock);
        pasteboard = m_systemPasteboard.get();
    }
    m_view = std::make_unique<CodesView>(
        vault(), *m_library, [this] { ++m_vaultsOpened; }, *pasteboard, m_harness.clock);
    m_view->resize(540, 620);
    // isVisible() is false under a parent that isn't shown, so sheet() and messageBox() depend on
    // this.
    m_view->show();
}

CodesHarness::~CodesHarness()
{
    // The view goes first, while the library, clock, pasteboards and the counter its callback
    // increments still exist.
    m_view.reset();
}

void CodesHarness::rewriteVault(const LocalVault& contents)
{
    m_harness.store.vault(m_vaultID).save(contents);
}

void CodesHarness::damageVault()
{
    // The temporary stream closes at the end of this statement, so the bytes are in the file on
    // return.
    std::ofstream(m_harness.store.vault(m_vaultID).file().url(), std::ios::binary | std::ios::trunc)
        << "not a sealed vault";
}

QListView* CodesHarness::list() const
{
    return m_view->findChild<QListView*>(QStringLiteral("codeList"));
}

CodeRowDelegate* CodesHarness::delegate() const
{
    return qobject_cast<CodeRowDelegate*>(list()->itemDelegate());
}

// Asks the delegate for the texts instead of reading pixels, in the model's order: with
// "GitHub:alice" and "bob" stored, row 0 is bob.
std::vector<CodeRowDelegate::RowTexts> CodesHarness::rows() const
{
    std::vector<CodeRowDelegate::RowTexts> texts;
    const QAbstractItemModel* model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        texts.push_back(delegate()->texts(model->index(row, 0)));
    }
    return texts;
}

QString CodesHarness::page() const
{
    return m_view->findChild<QStackedWidget*>()->currentWidget()->objectName();
}

AddCodeView* CodesHarness::sheet() const
{
    return visibleChild<AddCodeView>(*m_view);
}

QMessageBox* CodesHarness::messageBox(const char* objectName) const
{
    return visibleChild<QMessageBox>(*m_view, objectName);
}

AddCodeView* waitForSheet(const CodesHarness& harness)
{
    // qWaitFor runs the event loop while it polls, which lets work started by the test finish and
    // open the sheet.
    return QTest::qWaitFor([&] { return harness.sheet() != nullptr; }, patience) ? harness.sheet()
                                                                                 : nullptr;
}

QMessageBox* waitForMessage(const CodesHarness& harness, const char* objectName)
{
    const auto shown = [&] { return harness.messageBox(objectName) != nullptr; };
    return QTest::qWaitFor(shown, patience) ? harness.messageBox(objectName) : nullptr;
}

} // namespace tallykeep::CodesTesting
