// The window on the real library over an in-memory keychain: which of its three states it shows,
// the codes view it keeps per selected vault, and how it routes the links opened with the app.
#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

#include "LibraryHarness.h"
#include "ShareFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "cloudkit/CloudKitInvitationLinkView.h"
#include "cloudkit/CloudKitShareCode.h"
#include "codes/AddCodeView.h"
#include "codes/CodeRowDelegate.h"
#include "codes/CodesView.h"
#include "common/Bytes.h"
#include "common/IsolatedText.h"
#include "errors/VaultError.h"
#include "invitation/VaultInvitationLinkView.h"
#include "kit/IsolatingItemDelegate.h"
#include "kit/ScreenServices.h"
#include "managed/ManagedKeyEncoding.h"
#include "otp/OTPAuthURI.h"
#include "picker/VaultPickerView.h"
#include "runtime/FailureMessage.h"
#include "window/VaultWindow.h"

namespace tallykeep {
namespace {

// The scheme is the first seven characters, which a later test cuts off with mid(7) to put the
// same link under an upper-case scheme. The label and the issuer parameter agree, so the link is a
// plain valid one wherever it is opened.
const QString otpauthLink
    = QStringLiteral("otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example");

// Names the page in front by its object name, since the window's three states are pages of one
// stack. findChild returns the match nearest the window in the object tree, so a stack nested
// inside a page does not take the outer one's place. The result is dereferenced unchecked: a
// window without a stack crashes the test instead of failing it.
QString shownPage(const VaultWindow& window)
{
    return window.findChild<QStackedWidget*>()->currentWidget()->objectName();
}

// A well-formed invitation code: the prefix, then two encoded 32-byte values joined by a dot. The
// bytes are fixed, so two calls give the same link, and the two halves differ, so swapping them
// would change the code.
QString managedInvitationCode()
{
    return QString::fromStdString("QVI-" + ManagedKeyEncoding::encode(Bytes(32, 0x11)) + "."
        + ManagedKeyEncoding::encode(Bytes(32, 0x22)));
}

// Finds the alert by its object name and gives null when the window has none, so callers check
// invalidInvitation() before they use the result.
QMessageBox* invalidInvitationAlert(const VaultWindow& window)
{
    return window.findChild<QMessageBox*>(QStringLiteral("invalidInvitationAlert"));
}

// The add-code sheet on screen; one that closed may wait for its deletion.
AddCodeView* shownCodeSheet(const VaultWindow& window)
{
    // A dialog is a window of its own, so isVisible() holds for an open sheet even though most
    // tests here do not show the vault window itself.
    for (AddCodeView* sheet : window.findChildren<AddCodeView*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so no vault, keychain item or damaged catalog
// passes from one test to the next. Tests make the library before the window: locals are destroyed
// in reverse order, so the window goes first, then the library it was given, and the harness under
// both last.
class VaultWindowTest : public ::testing::Test {
protected:
    LibraryHarness m_harness;
};

// The constructor alone must leave the window in a usable state: setLibrary is not called here,
// and codesView() answers null until there is a vault to show.
TEST_F(VaultWindowTest, SaysItIsOpeningVaultsUntilTheLibraryExists)
{
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    EXPECT_EQ(shownPage(window), QStringLiteral("openingPage"));
    EXPECT_EQ(window.codesView(), nullptr);
}

TEST_F(VaultWindowTest, ShowsTheSelectedVaultsCodesUnderItsName)
{
    // The harness selects the first vault it lists, so Personal is the one expected on screen,
    // though Work was added after it.
    m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    m_harness.addVault("Work");
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);

    ASSERT_NE(window.codesView(), nullptr);
    // Addresses are compared, not contents: the view has to work on the library's own vault
    // object, because a copy would miss later changes.
    EXPECT_EQ(&window.codesView()->vault(), library->selected());
    // The name is the user's: isolated, it cannot reorder the application's name after it.
    EXPECT_EQ(window.windowTitle(), isolated(QStringLiteral("Personal")));
}

// Goes through failure, failed retry and successful retry with one window and one library, so the
// recovery has to happen in place and not by building either of them again.
TEST_F(VaultWindowTest, UnreadableCatalogShowsVaultsUnavailableUntilRetrySucceeds)
{
    m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
    // The damage comes before makeLibrary, so the library's first load already meets it. The
    // original bytes are kept because a catalog written anew would not show that the same vault
    // comes back.
    const std::string intact = m_harness.damageCatalog();
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);

    ASSERT_EQ(shownPage(window), QStringLiteral("unavailablePage"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("loadErrorLabel"))->text(),
        QStringLiteral("The vault is damaged or uses an unsupported format."));
    auto* retry = window.findChild<QPushButton*>(QStringLiteral("retryButton"));

    // A retry that fails again stays on the same screen.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(shownPage(window), QStringLiteral("unavailablePage"));

    // Nothing tells the window that the file is whole again. The page changes because the second
    // click makes the library read it once more.
    m_harness.restoreCatalog(intact);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_NE(window.codesView(), nullptr);
    // The codes view is itself the page in the stack, so the page's name has to be the view's own.
    EXPECT_EQ(shownPage(window), window.codesView()->objectName());
    EXPECT_EQ(&window.codesView()->vault(), library->selected());
}

// Checks that advice is added to the keychain's message and does not replace it: the message comes
// first with its status, then one line on what to do for the statuses that have such advice.
TEST_F(VaultWindowTest, ALockedOrAbsentKeyringKeepsItsMessageAndSaysWhatToDo)
{
    // The status is what the fake keychain answers when an item is read. The advice is just the
    // start of the expected second line, and null means that no second line may follow.
    const struct {
        std::int32_t status;
        const char* advice;
    } cases[] = {
        { -25308, "Your keyring is locked. Unlock it" },
        { -25291, "No keyring is running. Start your desktop\u2019s keyring" },
        // Any other status is left as it is.
        { -36, nullptr },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.status);
        // A harness per case keeps the status set for one from reaching the next. The order inside
        // matters too: the vault is written while the keychain still answers normally, and the
        // status is set before makeLibrary so that the load meets it.
        LibraryHarness harness;
        harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
        harness.keychain.items.answer(FakeKeychainBackend::Operation::copyData, testCase.status);
        const auto library = harness.makeLibrary();
        VaultWindow window(harness.pasteboard, harness.clock);
        window.setLibrary(*library);

        QStringList texts;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            // The window is not shown, so isVisible() would be false for every label. isVisibleTo
            // asks whether the label would show if the window did, which leaves out the labels on
            // the stack's hidden pages.
            if (label->isVisibleTo(&window)) {
                texts << label->text();
            }
        }
        const QString message = QString::fromStdString(
            VaultError::message(VaultError::Case::keychain, testCase.status));
        // filter keeps the texts that contain the message, so a size of one means that it stands
        // in a single label, with any advice in that same label and not beside it.
        const QStringList lines = texts.filter(message);
        ASSERT_EQ(lines.size(), 1) << texts.join(QLatin1Char('|')).toStdString();
        if (testCase.advice) {
            ASSERT_TRUE(lines[0].startsWith(message + QLatin1Char('\n')));
            // Skips the message and its line break. The advice is read as UTF-8 because it holds a
            // typographic apostrophe.
            EXPECT_TRUE(
                lines[0].mid(message.size() + 1).startsWith(QString::fromUtf8(testCase.advice)));
            EXPECT_FALSE(lines[0].mid(message.size() + 1).contains(QLatin1Char('\n')));
        } else {
            EXPECT_EQ(lines[0], message);
        }
    }
}

TEST_F(VaultWindowTest, SelectingAnotherVaultStartsAFreshCodesViewWithNoSearch)
{
    m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(2));
    m_harness.addVault("Work", VaultFixtures::vaultWithCodes(2));
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);
    // A QPointer turns null when its view is deleted. A raw pointer would dangle after the
    // selection changes, and a new view at the same address could then pass for the old one.
    QPointer<CodesView> first = window.codesView();
    // Without typed text here, the empty search field checked below would prove nothing.
    QTest::keyClicks(first->findChild<QLineEdit*>(QStringLiteral("searchField")), "Issuer1");

    // The catalog keeps the order of the addVault calls, so index 1 is Work.
    library->select(library->catalog()->vaults.at(1));

    CodesView* second = window.codesView();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->vault().summary().name, "Work");
    EXPECT_TRUE(second->findChild<QLineEdit*>(QStringLiteral("searchField"))->text().isEmpty());
    EXPECT_EQ(window.windowTitle(), isolated(QStringLiteral("Work")));
    // The old view may be deleted later from the event loop, so the test waits for it. A view that
    // stayed alive would go on holding the vault that is no longer selected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
}

// A name with line breaks, from a link or in a vault another computer wrote, is shown on one line
// wherever the window shows it, each break (a CR LF too) a space, and kept as it came.
TEST_F(VaultWindowTest, NamesWithLineBreaksShowOnOneLineAndAreKeptAsTheyCame)
{
    // One line break in three forms: a name for the failure trace, the raw UTF-8 as a vault would
    // hold it, and the percent-encoded bytes for a link. NEL, for example, is U+0085, which is C2
    // 85 in UTF-8 and so %C2%85 in a link.
    struct Break {
        const char* name;
        const char* text;
        const char* encoded;
    };
    const Break breaks[]
        = { { "LF", "\n", "%0A" }, { "CR LF", "\r\n", "%0D%0A" }, { "CR", "\r", "%0D" },
              { "VT", "\v", "%0B" }, { "FF", "\f", "%0C" }, { "NEL", "\u0085", "%C2%85" },
              { "LS", "\u2028", "%E2%80%A8" }, { "PS", "\u2029", "%E2%80%A9" } };
    const QString bank = QStringLiteral("Bank of the North");
    const QString person = QStringLiteral("Ann Lee");
    for (const Break& lineBreak : breaks) {
        SCOPED_TRACE(lineBreak.name);
        const std::string written = std::string("Bank of") + lineBreak.text + "the North";
        const std::string personWritten = std::string("Ann") + lineBreak.text + "Lee";
        const std::string encoded = std::string("Bank%20of") + lineBreak.encoded + "the%20North";
        // This link has no issuer parameter, so its issuer comes from the label before the colon.
        // Its secret differs from that of the link opened below, which makes them two separate
        // codes with the same names.
        const std::string synced = "otpauth://totp/" + encoded + ":Ann" + lineBreak.encoded
            + "Lee?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        LocalVault contents;
        contents.document.entries.push_back({ Uuid::random(), SecureString(synced) });
        LibraryHarness harness;
        harness.addVault(written, contents);
        const auto library = harness.makeLibrary();
        VaultWindow window(harness.pasteboard, harness.clock);
        window.setLibrary(*library);
        EXPECT_EQ(window.windowTitle(), isolated(bank));

        // The tester's link: the import table's cells, drawn and said.
        window.openURL(QString::fromStdString("otpauth://totp/" + encoded + ":Ann"
            + lineBreak.encoded + "Lee?secret=JBFHX9CSUMMI2IFV&issuer=" + encoded));
        AddCodeView* sheet = shownCodeSheet(window);
        ASSERT_NE(sheet, nullptr);
        auto* accounts = sheet->findChild<QTreeWidget*>(QStringLiteral("importList"));
        const auto* cells = qobject_cast<IsolatingItemDelegate*>(accounts->itemDelegate());
        ASSERT_NE(cells, nullptr);
        // Column 0 holds the issuer and column 1 the account. Asking the delegate to fill an empty
        // option gives the text it would paint without painting it. The drawn text carries the
        // isolation, while the accessible text is the plain name, so that a screen reader gets no
        // control characters.
        for (const auto& [column, name] : { std::pair { 0, bank }, std::pair { 1, person } }) {
            const QModelIndex cell = accounts->model()->index(0, column);
            QStyleOptionViewItem option;
            cells->initStyleOption(&option, cell);
            EXPECT_EQ(option.text, isolated(name));
            EXPECT_EQ(cell.data(Qt::AccessibleTextRole).toString(), name);
        }
        // Saving puts the linked code in the vault beside the synced one, which is why two rows
        // are expected next.
        sheet->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();

        // Both codes' rows, drawn and said.
        auto* list = window.codesView()->findChild<QListView*>(QStringLiteral("codeList"));
        const auto* rows = qobject_cast<CodeRowDelegate*>(list->itemDelegate());
        ASSERT_EQ(list->model()->rowCount(), 2);
        // Both rows must read the same, so the loop does not depend on which code the list puts
        // first.
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const CodeRowDelegate::RowTexts texts = rows->texts(index);
            EXPECT_EQ(texts.headline, isolated(bank));
            EXPECT_EQ(texts.subheadline, isolated(person));
            EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(),
                bank + QStringLiteral(", ") + person);
        }
        const auto& entries = library->selected()->local().document.entries;
        ASSERT_EQ(entries.size(), 2U);
        // The order of the stored entries is not assumed. If entry 0 holds the synced link, the
        // saved one is entry 1, and the other way round.
        const bool syncedFirst = *entries[0].uri == synced;
        EXPECT_EQ(*entries[syncedFirst ? 0 : 1].uri, synced);
        // The synced link must be unchanged to the byte. The saved one is parsed and compared by
        // its names, so the test does not fix how the app spells the link it stores, but the raw
        // line breaks must still be in it.
        const OTPAuthURI saved = OTPAuthURI::parse(*entries[syncedFirst ? 1 : 0].uri);
        EXPECT_EQ(saved.issuer, written);
        EXPECT_EQ(saved.accountName, personWritten);

        // The vault's row in the picker.
        window.codesView()->findChild<QAction*>(QStringLiteral("vaultsAction"))->trigger();
        auto* picker = qobject_cast<VaultPickerView*>(window.sheetView());
        ASSERT_NE(picker, nullptr);
        QListWidgetItem* item
            = picker->findChild<QListWidget*>(QStringLiteral("vaultRows"))->item(0);
        const auto* label = picker->findChild<QLabel*>(QStringLiteral("vaultName"));
        EXPECT_EQ(label->text(), isolated(bank));
        EXPECT_EQ(label->accessibleName(), bank);
        EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), bank);
        EXPECT_EQ(item->toolTip(), isolated(bank));
        EXPECT_EQ(harness.catalogOnDisk().vaults.at(0).name, written);
    }
}

TEST_F(VaultWindowTest, UnusableTallykeepLinksShowTheInvalidInvitationAlert)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    const QString code = managedInvitationCode();
    // Each link departs from a usable one in its own way: another host, a query, a path, an empty
    // fragment, a fragment that is no code, and a good code under the wrong host. The first three
    // carry a valid code, so what surrounds it has to be the reason for the refusal.
    const QString links[] = {
        QStringLiteral("tallykeep://other/#") + code,
        QStringLiteral("tallykeep://invite/?x=1#") + code,
        QStringLiteral("tallykeep://invite/path#") + code,
        QStringLiteral("tallykeep://invite/#"),
        QStringLiteral("TallyKeep://invite/#not-an-invitation"),
        // An invitation code is no share ticket: there is no fallback between the two kinds.
        QStringLiteral("tallykeep://icloud-invite/#") + code,
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        // A new window per link, so an alert left by one cannot satisfy the check for the next.
        VaultWindow window(m_harness.pasteboard, m_harness.clock);
        window.setLibrary(*library);
        window.openURL(link);

        ASSERT_TRUE(window.invalidInvitation());
        QMessageBox* alert = invalidInvitationAlert(window);
        EXPECT_EQ(alert->text(), QStringLiteral("Invalid Vault Invitation"));
        EXPECT_EQ(alert->informativeText(),
            QStringLiteral("Ask the vault owner to resend the invitation link."));
        EXPECT_EQ(window.sheet(), std::nullopt);

        alert->buttons().first()->click();
        // The state must clear once the alert is dismissed, or the window would go on reporting an
        // invalid invitation. That may take a turn of the event loop, hence the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.invalidInvitation(); }));
    }
}

TEST_F(VaultWindowTest, AShareTicketLinkPresentsTheICloudInvitationSheet)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    // An account without a configuration and a sign-in without providers are enough: the sheet
    // needs the services to exist, and nothing here signs in.
    CloudAccount account(std::nullopt, m_harness.keychain.keychain);
    CloudSignIn signIn(account, nullptr, nullptr);
    const ScreenServices services { account, signIn, m_harness.pasteboard, m_harness.clock, {} };
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);
    // The window is handed a pointer, so the services are declared before it and outlive it. They
    // have to be set before the link is opened, since opening it builds the sheet.
    window.setScreenServices(&services);
    const std::string code
        = CloudKitShareCode::encode(ShareFixtures::ticket(), CloudKitShareCode::ticketPrefix);

    // No vault of this computer asked for the share the ticket answers.
    window.openURL(QStringLiteral("tallykeep://icloud-invite/#") + QString::fromStdString(code));

    EXPECT_FALSE(window.invalidInvitation());
    ASSERT_TRUE(window.sheet().has_value());
    EXPECT_EQ(window.sheet()->kind, VaultWindow::Sheet::Kind::cloudKitInvitation);
    EXPECT_EQ(window.sheet()->ticket, ShareFixtures::ticket());
    auto* sheet = qobject_cast<CloudKitInvitationLinkView*>(window.sheetView());
    ASSERT_NE(sheet, nullptr);
    // With no matching request there is no vault to join, so the sheet still opens but has no
    // target and says why. The selected vault must not stand in as the target.
    EXPECT_EQ(sheet->target(), nullptr);
    EXPECT_EQ(sheet->error(),
        failureMessage(
            std::make_exception_ptr(VaultError(VaultError::Case::cloudKitInvitationNeedsRequest))));
    EXPECT_EQ(library->selected()->summary().name, "Personal");
}

TEST_F(VaultWindowTest, InvalidLinkLeavesTheShownSheetAndSelectionAlone)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);
    window.showVaults();
    QDialog* picker = window.sheetView();

    window.openURL(QStringLiteral("tallykeep://nowhere/#code"));

    EXPECT_TRUE(window.invalidInvitation());
    // The same pointer means that the picker was neither closed nor rebuilt: the alert is raised
    // beside the sheet and does not take its place.
    EXPECT_EQ(window.sheetView(), picker);
    EXPECT_EQ(window.sheet()->id(), QStringLiteral("vaults"));
    EXPECT_EQ(library->selected()->summary().name, "Personal");
}

TEST_F(VaultWindowTest, LinksOfOtherSchemesRaiseNoAlertAndCodeLinksReachTheCodesView)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    // The last link's scheme begins with the app's own, so schemes have to be compared whole and
    // not by prefix.
    const QString ignored[] = {
        QStringLiteral("https://example.com/#code"),
        QStringLiteral("no scheme at all"),
        QStringLiteral("tallykeep-other://invite/#code"),
    };
    for (const QString& link : ignored) {
        SCOPED_TRACE(link.toStdString());
        VaultWindow window(m_harness.pasteboard, m_harness.clock);
        window.setLibrary(*library);
        window.openURL(link);
        EXPECT_FALSE(window.invalidInvitation());
        EXPECT_EQ(window.findChild<AddCodeView*>(), nullptr);
    }
    for (const QString& link : { otpauthLink, QStringLiteral("OTPAUTH") + otpauthLink.mid(7) }) {
        SCOPED_TRACE(link.toStdString());
        VaultWindow window(m_harness.pasteboard, m_harness.clock);
        window.setLibrary(*library);
        window.openURL(link);
        EXPECT_FALSE(window.invalidInvitation());
        EXPECT_NE(window.findChild<AddCodeView*>(), nullptr);
    }
}

// Code links that come while the add-code sheet holds typed text wait for it. However it closes,
// with a key, its button, its own close or the window manager's, they open at once, each sheet
// in turn as the one before closes, in the order they came.
TEST_F(VaultWindowTest, LinksHeldByASheetOpenInTheirOrderHoweverItCloses)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    const auto codeLink = [](const char* account) {
        return QStringLiteral("otpauth://totp/Example:%1?secret=JBFHX9CSUMMI2IFV&issuer=Example")
            .arg(QLatin1String(account));
    };
    const struct {
        const char* way;
        std::function<void(AddCodeView&)> close;
    } ways[] = {
        { "Escape", [](AddCodeView& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); } },
        { "Cancel",
            [](AddCodeView& sheet) {
                sheet.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            } },
        { "close", [](AddCodeView& sheet) { sheet.close(); } },
        // What the platform sends when the window manager closes the window.
        { "window manager",
            [](AddCodeView& sheet) {
                QCloseEvent close;
                QCoreApplication::sendEvent(sheet.windowHandle(), &close);
            } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        VaultWindow window(m_harness.pasteboard, m_harness.clock);
        window.setLibrary(*library);
        window.codesView()->findChild<QAction*>(QStringLiteral("enterSetupKeyAction"))->trigger();
        const QPointer<AddCodeView> typing = shownCodeSheet(window);
        ASSERT_TRUE(typing);
        // The typed account name is what makes the sheet hold the links back, as replacing it
        // would lose the user's input.
        QTest::keyClicks(typing->findChild<QLineEdit*>(QStringLiteral("accountField")), "erin");
        window.openURL(codeLink("bob"));
        window.openURL(codeLink("carol"));
        // Gives a link that was wrongly queued to open later its chance to do so before the check
        // that the typed sheet is still the one shown.
        QCoreApplication::processEvents();
        ASSERT_EQ(shownCodeSheet(window), typing.data());

        way.close(*typing);
        for (const std::string account : { "bob", "carol" }) {
            SCOPED_TRACE(account);
            // The sheet must be an import with exactly one code, so two links merged into one
            // sheet would fail. Waiting for bob first also fixes the order: if carol's sheet
            // opened first, the wait would run out.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                const AddCodeView* sheet = shownCodeSheet(window);
                return sheet && sheet->draft().isImport && sheet->draft().tokens.size() == 1
                    && sheet->draft().tokens[0].accountName == account;
            }));
            shownCodeSheet(window)->reject();
        }
        // One more turn of the event loop shows that the queue is empty and that neither link
        // opens a second time.
        QCoreApplication::processEvents();
        EXPECT_EQ(shownCodeSheet(window), nullptr);
    }
}

TEST_F(VaultWindowTest, LinksThatArriveWhileOpeningAreRoutedOnceTheLibraryExists)
{
    m_harness.addVault("Personal");
    // The library exists but the window has not been given it, which to the window is the same as
    // still opening.
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.openURL(QStringLiteral("TALLYKEEP://nowhere/#code"));
    window.openURL(otpauthLink);
    EXPECT_FALSE(window.invalidInvitation());

    // Both held links are routed within this call, as no event loop runs before the checks. The
    // refused first link must not keep the second from reaching the codes view.
    window.setLibrary(*library);

    EXPECT_TRUE(window.invalidInvitation());
    EXPECT_NE(window.findChild<AddCodeView*>(), nullptr);
}

// Invitation links are judged even when no vault can be read, unlike code links, which need a
// vault to go to. The alert comes up over the page and leaves it in place.
TEST_F(VaultWindowTest, LinksAreRoutedOverTheVaultsUnavailableScreen)
{
    m_harness.addVault("Personal");
    m_harness.damageCatalog();
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);

    window.openURL(QStringLiteral("tallykeep://invite/#"));

    EXPECT_TRUE(window.invalidInvitation());
    EXPECT_EQ(shownPage(window), QStringLiteral("unavailablePage"));
}

TEST_F(VaultWindowTest, ACodesLinkWhileTheVaultsCannotOpenIsRefusedWithAMessage)
{
    m_harness.addVault("Personal");
    const std::string intact = m_harness.damageCatalog();
    const auto library = m_harness.makeLibrary();
    // Looks for a visible alert, since one that was closed can remain a child of the window for a
    // while.
    const auto refusal = [](const VaultWindow& window) -> QMessageBox* {
        for (auto* box : window.findChildren<QMessageBox*>(QStringLiteral("errorAlert"))) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    // Before the library exists and after it failed: either way the user is told.
    for (const bool early : { true, false }) {
        SCOPED_TRACE(early);
        VaultWindow window(m_harness.pasteboard, m_harness.clock);
        window.show();
        if (early) {
            // At this point it is not known that the vaults cannot be read, so the link is held,
            // and setLibrary has to refuse it when the load turns out to have failed.
            window.openURL(otpauthLink);
        }
        window.setLibrary(*library);
        if (!early) {
            window.openURL(otpauthLink);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusal(window) != nullptr; }));
        EXPECT_EQ(refusal(window)->informativeText(),
            QStringLiteral("The link wasn\u2019t opened because your vaults couldn\u2019t be "
                           "opened. Once they open, open the link again."));
        EXPECT_EQ(window.findChild<AddCodeView*>(), nullptr);
        refusal(window)->close();
    }

    // Refused, not held: the vaults opening later bring no sheet.
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);
    window.openURL(otpauthLink);
    m_harness.restoreCatalog(intact);
    // The reload comes from the library and not from the Retry button, so the window also has to
    // follow it by itself. A link still held would open its sheet now.
    library->reload();
    ASSERT_NE(window.codesView(), nullptr);
    EXPECT_EQ(window.findChild<AddCodeView*>(), nullptr);
}

TEST_F(VaultWindowTest, EachValidInviteLinkOpensANewInvitationSheet)
{
    const QString code = managedInvitationCode();
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);
    // Mixed case in the scheme and the host must still be accepted, while the code after the # is
    // passed as it was made.
    const QString link = QStringLiteral("TallyKeep://INVITE/#") + code;

    window.openURL(link);
    ASSERT_NE(window.sheet(), std::nullopt);
    // The id is copied now because the second link replaces the sheet. The links are identical, so
    // a different id shows that it belongs to the opening and not to the code.
    const QString firstID = window.sheet()->id();
    QPointer<QDialog> first = window.sheetView();
    EXPECT_NE(qobject_cast<VaultInvitationLinkView*>(first.data()), nullptr);

    window.openURL(link);
    EXPECT_NE(window.sheet()->id(), firstID);
    EXPECT_NE(window.sheetView(), first.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    EXPECT_FALSE(window.invalidInvitation());
}

TEST_F(VaultWindowTest, VaultsButtonPresentsThePickerAndClosingItClearsTheSheet)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    VaultWindow window(m_harness.pasteboard, m_harness.clock);
    window.setLibrary(*library);

    window.codesView()->findChild<QAction*>(QStringLiteral("vaultsAction"))->trigger();
    auto* picker = qobject_cast<VaultPickerView*>(window.sheetView());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(window.sheet()->id(), QStringLiteral("vaults"));

    picker->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    // Checked right after the click, with no wait: the sheet's state and its view must both be
    // cleared by the time the picker's button has been handled.
    EXPECT_EQ(window.sheet(), std::nullopt);
    EXPECT_EQ(window.sheetView(), nullptr);
}

} // namespace
} // namespace tallykeep
