// One press of Return, Enter or Space acts once, in every window of the real program: the repeats
// of a held key, marked as repeats or come as the display sends them on a busy machine (the key's
// release and a press at one instant, both unmarked), press nothing where the first press left the
// focus, while a new press there still acts; a held key goes on typing in a text field; and a key
// held on a button presses it once, at once, and types nothing into the field of the screen or
// sheet it opened ("Manage Vault Access" of the backup screen and its recipient field).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "FakeHTTPSTransport.h"
#include "LibraryHarness.h"
#include "SharingHarness.h"
#include "app/AuthenticatorApp.h"
#include "app/ButtonKeys.h"
#include "backup/BackupView.h"
#include "codes/CodesView.h"
#include "vault/AuthenticatorVault.h"
#include "window/VaultWindow.h"

namespace tallykeep {
namespace {

enum class Repeat { marked, unmarked };

// The display's clock, in milliseconds: each repeat comes a repeat interval after the last.
struct DisplayClock {
    quint64 now = 1000;
    quint64 next() { return now += 40; }
};

void send(
    QObject* to, QEvent::Type type, Qt::Key key, const QString& text, bool autoRepeat, quint64 at)
{
    const Qt::KeyboardModifiers modifiers
        = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    event.setTimestamp(at);
    QApplication::sendEvent(to, &event);
}

// One repeat of a held key, as X sends it: a release and a press at one instant.
void repeat(QObject* to, Qt::Key key, const QString& text, Repeat form, DisplayClock& clock)
{
    const quint64 at = clock.next();
    const bool marked = form == Repeat::marked;
    send(to, QEvent::KeyRelease, key, text, marked, at);
    send(to, QEvent::KeyPress, key, text, marked, at);
}

QSet<QWidget*> shownWindows()
{
    QSet<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            shown.insert(window);
        }
    }
    return shown;
}

// A control that holds the focus, and the signal by which Return or Space would act there.
struct Target {
    QWidget* focus;
    QObject* actor;
    const char* acted;
};

class ButtonKeysTest : public ::testing::Test {
protected:
    std::unique_ptr<AuthenticatorApp> makeApp()
    {
        return std::make_unique<AuthenticatorApp>(
            InfoDictionary(nlohmann::json::object()), [this] { return m_harness.makeLibrary(); },
            m_harness.pasteboard, m_harness.clock, std::make_shared<FakeHTTPSTransport>(),
            [](const QUrl&) { return true; });
    }

    LibraryHarness m_harness;
};

// Without a window manager nothing hands the keyboard to a window by itself.
void activate(QWidget* window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
}

QDialog* openPicker(AuthenticatorApp& app)
{
    app.vaultWindow()->showVaults();
    QDialog* sheet = app.vaultWindow()->sheetView();
    activate(sheet);
    return sheet;
}

TEST_F(ButtonKeysTest, RepeatsOfAHeldKeyPressNothingWhereTheFirstPressLeftTheFocus)
{
    const struct {
        const char* control;
        std::function<Target(AuthenticatorApp&)> arrange;
    } cases[] = {
        { "the window's toolbar button",
            [](AuthenticatorApp& app) {
                CodesView* codes = app.vaultWindow()->codesView();
                QWidget* vaults = codes->findChild<QToolBar*>(QStringLiteral("codesToolbar"))
                                      ->widgetForAction(codes->findChild<QAction*>(
                                          QStringLiteral("vaultsAction")));
                activate(app.window());
                return Target { vaults, vaults, SIGNAL(pressed()) };
            } },
        { "a push button in a sheet",
            [](AuthenticatorApp& app) {
                auto* done = openPicker(app)->findChild<QPushButton*>(QStringLiteral("doneButton"));
                return Target { done, done, SIGNAL(pressed()) };
            } },
        { "a dialog's default button, behind a field",
            [](AuthenticatorApp& app) {
                app.vaultWindow()
                    ->codesView()
                    ->findChild<QAction*>(QStringLiteral("enterSetupKeyAction"))
                    ->trigger();
                auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                activate(sheet);
                auto* key = sheet->findChild<QLineEdit*>(QStringLiteral("keyField"));
                key->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
                auto* save = sheet->findChild<QPushButton*>(QStringLiteral("saveButton"));
                return Target { key, save, SIGNAL(pressed()) };
            } },
        { "a field whose Return confirms its sheet",
            [](AuthenticatorApp& app) {
                auto* name = openPicker(app)->findChild<QLineEdit*>(QStringLiteral("nameField"));
                name->setText(QStringLiteral("Family"));
                return Target { name, name, SIGNAL(returnPressed()) };
            } },
        { "a list whose Return picks a row",
            [](AuthenticatorApp& app) {
                auto* rows = openPicker(app)->findChild<QListWidget*>(QStringLiteral("vaultRows"));
                return Target { rows, rows, SIGNAL(activated(QModelIndex)) };
            } },
    };
    const struct {
        const char* name;
        Qt::Key key;
        QString text;
    } keys[] = {
        { "Return", Qt::Key_Return, QStringLiteral("\r") },
        { "Enter", Qt::Key_Enter, QStringLiteral("\r") },
        { "Space", Qt::Key_Space, QStringLiteral(" ") },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.control);
        const auto app = makeApp();
        app->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
        const Target target = entry.arrange(*app);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Not by Tab, which would select a field's text for the typed spaces to replace.
        target.focus->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(target.focus->hasFocus());
        QSignalSpy acted(target.actor, target.acted);
        const QSet<QWidget*> shown = shownWindows();

        DisplayClock clock;
        for (const auto& held : keys) {
            for (const Repeat form : { Repeat::marked, Repeat::unmarked }) {
                SCOPED_TRACE(std::string(held.name)
                    + (form == Repeat::marked ? " marked" : " unmarked, at its release's instant"));
                repeat(target.focus, held.key, held.text, form, clock);
                EXPECT_EQ(acted.count(), 0);
                EXPECT_EQ(shownWindows(), shown);
                acted.clear();
            }
        }

        // A press of its own, a moment after the last release, acts.
        send(target.focus, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), false,
            clock.next());
        EXPECT_EQ(acted.count(), 1);
    }
}

QString textOf(const QWidget& field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(&field)) {
        return line->text();
    }
    return qobject_cast<const QPlainTextEdit*>(&field)->toPlainText();
}

TEST_F(ButtonKeysTest, AHeldKeyGoesOnTypingInATextField)
{
    const ButtonKeys keys;
    const auto lineEdit = [](QLineEdit::EchoMode echo, const QString& text) {
        return [echo, text]() -> std::unique_ptr<QWidget> {
            auto field = std::make_unique<QLineEdit>(text);
            field->setEchoMode(echo);
            return field;
        };
    };
    const struct {
        const char* held;
        std::function<std::unique_ptr<QWidget>()> make;
        Qt::Key key;
        QString text;
        QString typed;
    } cases[] = {
        { "a letter", lineEdit(QLineEdit::Normal, QString()), Qt::Key_A, QStringLiteral("a"),
            QStringLiteral("aaa") },
        { "Backspace", lineEdit(QLineEdit::Normal, QStringLiteral("abcde")), Qt::Key_Backspace,
            QString(), QStringLiteral("ab") },
        { "Space", lineEdit(QLineEdit::Normal, QString()), Qt::Key_Space, QStringLiteral(" "),
            QStringLiteral("   ") },
        { "Space in a hidden field", lineEdit(QLineEdit::Password, QString()), Qt::Key_Space,
            QStringLiteral(" "), QStringLiteral("   ") },
        { "Return in a field of several lines", [] { return std::make_unique<QPlainTextEdit>(); },
            Qt::Key_Return, QStringLiteral("\r"), QStringLiteral("\n\n\n") },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.held);
        const std::unique_ptr<QWidget> field = entry.make();
        DisplayClock clock;
        send(field.get(), QEvent::KeyPress, entry.key, entry.text, false, clock.now);
        repeat(field.get(), entry.key, entry.text, Repeat::marked, clock);
        repeat(field.get(), entry.key, entry.text, Repeat::unmarked, clock);
        send(field.get(), QEvent::KeyRelease, entry.key, entry.text, false, clock.next());
        EXPECT_EQ(textOf(*field), entry.typed);
    }
}

// Where the display sends a key: to the window that has the keyboard at that moment, which hands
// it to its focused widget.
QObject* keyboardWindow()
{
    return QGuiApplication::focusWindow();
}

TEST_F(ButtonKeysTest, AKeyHeldOnAButtonPressesItOnceAndTypesNothingIntoWhatItOpened)
{
    const ButtonKeys keys;

    // A backed-up vault's backup screen, whose "Manage Vault Access" pushes the access screen;
    // that screen puts the focus in its recipient field once it has asked the service.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "carol" };
    owner.signIn("carol@example.org");
    AuthenticatorVault& vault = owner.vault(owner.addVault("Team"));
    owner.finish(vault.enableBackup(VaultDestination::googleCloud));
    vault.cancelPendingSync();
    auto& backup
        = owner.show(new BackupView(vault, owner.library(), *owner.services, std::nullopt, [] {}));
    NavigationStack* stack = owner.stack();

    // A window's button that opens a sheet whose field of several lines takes the focus: Return
    // types there too.
    QWidget window;
    auto* openSheet = new QPushButton(QStringLiteral("Add Note"), &window);
    window.show();
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    auto* note = new QPlainTextEdit(&sheet);
    (new QVBoxLayout(&sheet))->addWidget(note);
    QObject::connect(openSheet, &QPushButton::clicked, [&sheet, note] {
        sheet.show();
        sheet.activateWindow();
        note->setFocus();
    });
    const auto noteField = [note] { return note; };
    const auto closeSheet = [&sheet, note] {
        sheet.hide();
        note->clear();
    };

    const struct {
        const char* opens;
        QAbstractButton* button;
        std::function<QWidget*()> field;
        std::function<void()> close;
        Qt::Key key;
        QString text;
    } cases[] = {
        { "the access screen, held Space",
            screen::find<QAbstractButton>(&backup, "manageVaultAccessLink"),
            [stack] { return screen::find(stack->top(), "recipientField"); },
            [stack] { stack->pop(); }, Qt::Key_Space, QStringLiteral(" ") },
        { "a sheet with a field of several lines, held Space", openSheet, noteField, closeSheet,
            Qt::Key_Space, QStringLiteral(" ") },
        { "a sheet with a field of several lines, held Return", openSheet, noteField, closeSheet,
            Qt::Key_Return, QStringLiteral("\r") },
    };
    DisplayClock clock;
    for (const auto& entry : cases) {
        for (const Repeat form : { Repeat::marked, Repeat::unmarked }) {
            SCOPED_TRACE(std::string(entry.opens)
                + (form == Repeat::marked ? ", marked" : ", unmarked, at its release's instant"));
            ASSERT_NE(entry.button, nullptr);
            activate(entry.button->window());
            entry.button->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(entry.button->hasFocus());
            QSignalSpy clicked(entry.button, &QAbstractButton::clicked);

            QWidget* field = nullptr;
            const auto fieldFocused = [&] {
                field = entry.field();
                return field != nullptr && field->hasFocus();
            };

            send(keyboardWindow(), QEvent::KeyPress, entry.key, entry.text, false, clock.next());
            repeat(keyboardWindow(), entry.key, entry.text, form, clock);
            // The field takes the focus while the key is still down; the next repeats come to it.
            EXPECT_TRUE(QTest::qWaitFor(fieldFocused, 20000))
                << "nothing opened while the key was down";
            repeat(keyboardWindow(), entry.key, entry.text, form, clock);
            repeat(keyboardWindow(), entry.key, entry.text, form, clock);
            send(keyboardWindow(), QEvent::KeyRelease, entry.key, entry.text, false, clock.next());
            EXPECT_EQ(clicked.count(), 1);
            ASSERT_TRUE(QTest::qWaitFor(fieldFocused, 20000));
            EXPECT_EQ(textOf(*field), QString());

            // A new press of Space in the field types, once.
            send(keyboardWindow(), QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "), false,
                clock.next());
            send(keyboardWindow(), QEvent::KeyRelease, Qt::Key_Space, QStringLiteral(" "), false,
                clock.next());
            EXPECT_EQ(textOf(*field), QStringLiteral(" "));
            entry.close();
        }
    }
}

} // namespace
} // namespace tallykeep
