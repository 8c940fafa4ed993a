// The "Backup & Sync" sheet as a person uses it: with the keyboard alone (Tab, Return in a field
// and on a button, Escape on a pushed screen), with long names at the sheet's smallest size, on a
// desktop without an icon theme, while the vault syncs, and with names that hold bidirectional
// controls.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "BackupHarness.h"
#include "ShownText.h"
#include "VaultErrorMessage.h"
#include "VaultFixtures.h"
#include "common/IsolatedText.h"
#include "errors/VaultError.h"
#include "kit/FormSection.h"
#include "kit/NavigationStack.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// Drives the sheet with key events and button clicks and checks focus, layout, text and clipboard
// against what a person would meet. Each test builds a harness on the suite's shared service, adds
// a vault, mostly signs in, then opens the sheet and works it by object name. Tests that read the
// application's focus first activate the window; the others ask the sheet for its own focus
// widget, which needs no active window. Waits on the service or on a closing sheet are bounded by
// this limit in milliseconds, while pauses for layout are short and fixed.
constexpr int patience = 15000;
// What a recovery key is written in (RFC 4648 base32, grouped with hyphens).
const QString base32Alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567-");

// A key as the sheet gets it: at the widget that has the focus.
void press(QWidget* window, Qt::Key key)
{
    // QWidget::focusWidget() remembers the focused child even while the window is inactive, so
    // keys land correctly without activating it. With no such child the window itself gets the
    // key.
    QWidget* focus = window->focusWidget();
    QTest::keyClick(focus ? focus : window, key);
}

QString nameOf(const QWidget* widget)
{
    // A placeholder instead of a null dereference, so a lost focus reads clearly in a failed
    // comparison.
    return widget ? widget->objectName() : QStringLiteral("(nothing)");
}

// The label showing the text, wherever the screen keeps it.
const QLabel* labelShowing(const QWidget* root, const QString& text)
{
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Labels may carry zero-width spaces (U+200B) as places to break a long word. They are
        // removed before comparing, so callers pass the plain text. The first visible match wins.
        if (label->isVisibleTo(root) && QString(label->text()).remove(QChar(0x200B)) == text) {
            return label;
        }
    }
    return nullptr;
}

// WCAG 2 contrast of two colours.
double contrast(const QColor& first, const QColor& second)
{
    // Undoes the sRGB encoding of each channel, then weights the three by how bright they look. A
    // channel of 0.5 becomes about 0.214, so a mid grey has that luminance.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
            + 0.0722 * channel(colour.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, black on white gives 1.05 / 0.05 = 21, and the mid grey above on white gives 1.05 /
    // 0.264, about 3.98, which would miss the 4.5 asked for below.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// One service serves every test in the suite, so a test that holds requests there must release
// them before it ends.
class BackupSheetUseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<TestService>(); }
    static void TearDownTestSuite() { s_service.reset(); }
    static TestService& service() { return *s_service; }

private:
    static inline std::unique_ptr<TestService> s_service;
};

TEST_F(BackupSheetUseTest, TabWalksTheFormFromItsFirstControlAndTheBarComesLast)
{
    BackupHarness harness(service(), { true, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();

    // It opens on its first control, not on the sheet or a filler.
    QStringList visited { nameOf(sheet->focusWidget()) };
    // The form and the bar have five stops between them, so the fifth Tab has to wrap round to the
    // picker the sheet opened on.
    for (int step = 0; step < 5; ++step) {
        press(sheet, Qt::Key_Tab);
        visited << nameOf(sheet->focusWidget());
    }
    EXPECT_EQ(visited,
        (QStringList { QStringLiteral("destinationPicker"), QStringLiteral("enableBackupButton"),
            QStringLiteral("restoreExistingBackupButton"), QStringLiteral("signOutButton"),
            QStringLiteral("doneButton"), QStringLiteral("destinationPicker") }));
}

// QApplication::focusWidget() is null unless one of the application's windows is active, so tests
// that read it call this first. A failed wait fails the test but returns only from this helper.
void activate(QWidget* window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST_F(BackupSheetUseTest, ARevealedFormTakesTheFocusAndStandsInViewWithItsErrorAtTheSmallestSize)
{
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    // The smallest size is where a revealed form is most likely to fall below the visible part.
    sheet->resize(BackupSheet::minimumWidth, BackupSheet::minimumHeight);
    activate(sheet);

    const struct {
        const char* button;
        const char* field;
        const char* typed;
        VaultError::Case refusal;
    } forms[] = {
        { "restoreExistingBackupButton", "recoveryKeyField", "not a key",
            VaultError::Case::invalidRecoveryKey },
        { "acceptInvitationButton", "invitationCodeField", "not an invitation",
            VaultError::Case::invalidInvite },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.button);
        // The button is focused and pressed with Return rather than clicked, so the focus must
        // move from the button into the field by the sheet's own doing.
        harness.find(form.button)->setFocus(Qt::TabFocusReason);
        press(sheet, Qt::Key_Return);
        auto* field = harness.find<QLineEdit>(form.field);
        // Compared with the application's focus, not the sheet's memory of it, so the field must
        // really be receiving the keys.
        ASSERT_EQ(QApplication::focusWidget(), field);
        // Polled, because the scrolling may come only after the new form has been laid out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return inView(*field); }));
        // What is typed goes into the field.
        QTest::keyClicks(QApplication::focusWidget(), QLatin1String(form.typed));
        EXPECT_EQ(field->text(), QLatin1String(form.typed));

        press(sheet, Qt::Key_Return);
        const QLabel* error = harness.find<QLabel>("errorLine");
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shown("errorLine"); }, patience));
        EXPECT_EQ(error->text(), messageOf(form.refusal));
        EXPECT_EQ(QApplication::focusWidget(), field);
        // Both are tested in one condition, so scrolling the error in at the cost of pushing the
        // field out does not pass.
        EXPECT_TRUE(QTest::qWaitFor([&] { return inView(*field) && inView(*error); }));
    }
}

TEST_F(BackupSheetUseTest, SigningInKeepsTheFocusOnTheStepItShowsAndThenOnWhatFollows)
{
    BackupHarness harness(service());
    // This vault already has a Google backup, but nobody is signed in, so the sheet opens on the
    // sign-in step rather than on a choice of destination.
    const Uuid id = harness.addVault("Personal", VaultFixtures::validVault("googleCloud"));
    BackupView& view = harness.open(id);
    QWidget* sheet = harness.sheet();
    activate(sheet);
    ASSERT_EQ(view.connection(), BackupView::Connection::signIn);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("googleSignInButton"));

    // While the browser waits, the keys go to the step's "Cancel".
    harness.expectBrowser();
    press(sheet, Qt::Key_Return);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("cancelSignInButton"));

    // The browser has the keyboard while the sign-in ends; back in the sheet, the focus is on
    // what replaced the sign-in.
    QWidget browser;
    browser.show();
    // Makes the sheet inactive, so the sign-in finishes while the application's focus is in
    // another window and the sheet must remember where to put it.
    activate(&browser);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.connection() == BackupView::Connection::backedUp; }, patience));
    // Delivers events already queued by the change of screen while the sheet is still inactive, so
    // the focus is not merely set right by the activation that follows.
    QCoreApplication::processEvents();
    activate(sheet);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return nameOf(QApplication::focusWidget()) == QLatin1String("syncNowButton"); }));
}

TEST_F(BackupSheetUseTest, ReturnInAFieldRunsItsActionWhenItCanAndNeverClosesTheSheet)
{
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    harness.open(id);
    // A closed sheet may be deleted, so it is held in a QPointer: the checks below then see null
    // rather than a dangling pointer.
    const QPointer<QWidget> sheet(harness.sheet());

    harness.click("restoreExistingBackupButton");
    auto* key = harness.find<QLineEdit>("recoveryKeyField");
    key->setFocus();
    // Nothing typed: the button is disabled, and Return does nothing.
    press(sheet, Qt::Key_Return);
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_FALSE(harness.shown("errorLine"));
    QTest::keyClicks(key, "not a key");
    press(sheet, Qt::Key_Return);
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(harness.text("errorLine"), messageOf(VaultError::Case::invalidRecoveryKey));
    EXPECT_EQ(key->text(), QStringLiteral("not a key"));

    harness.click("acceptInvitationButton");
    auto* code = harness.find<QLineEdit>("invitationCodeField");
    code->setFocus();
    // Two spaces are enough to let the action run, unlike an empty field. It refuses them as an
    // invitation, and the text stays as typed.
    QTest::keyClicks(code, "  ");
    // Key_Enter is the keypad's key and Key_Return the main one; between them the two forms cover
    // both.
    press(sheet, Qt::Key_Enter);
    ASSERT_TRUE(sheet && sheet->isVisible());
    // The same error line held the recovery key message a moment ago, so this also checks that the
    // new refusal replaces it.
    EXPECT_EQ(harness.text("errorLine"), messageOf(VaultError::Case::invalidInvite));
    EXPECT_EQ(code->text(), QStringLiteral("  "));
}

TEST_F(BackupSheetUseTest, ReturnPressesTheFocusedButtonAndEscapeGoesBackOneScreen)
{
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Team", BackupHarness::managedOwner());
    harness.signIn();
    BackupView& view = harness.open(id);
    const QPointer<QWidget> sheet(harness.sheet());

    harness.find("toggleRecoveryKeyButton")->setFocus();
    press(sheet, Qt::Key_Return);
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(view.isShowingKey());

    harness.find("manageVaultAccessLink")->setFocus();
    press(sheet, Qt::Key_Return);
    // The link pushes the access screen onto the stack, giving the next Escape something to go
    // back from.
    ASSERT_EQ(view.navigationStack()->depth(), 2);
    // Back, not out: the sheet and what it shows stay.
    press(sheet, Qt::Key_Escape);
    EXPECT_EQ(view.navigationStack()->depth(), 1);
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(view.isShowingKey());
    // At the first screen, Escape closes the sheet.
    press(sheet, Qt::Key_Escape);
    // Closing may hide the sheet or delete it as well; either counts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, patience));
}

TEST_F(BackupSheetUseTest, LongNamesWrapWithinTheSheetAtItsSmallestSize)
{
    // Sixty-four wide letters without a space offer no ordinary place to break the line.
    const QString unbroken(64, QLatin1Char('W'));
    const QString words = QStringLiteral("Family codes for the holiday house ").repeated(8);
    // The second name is 8 times 35 characters plus 128 letters, 408 in all, so wrapping at spaces
    // and breaking inside a word are both needed in one label.
    for (const QString& name : { unbroken, words + unbroken + unbroken }) {
        SCOPED_TRACE(name.toStdString());
        BackupHarness harness(service(), { true, true });
        const Uuid id = harness.addVault(name.toStdString());
        harness.signIn();
        harness.open(id);
        harness.sheet()->resize(BackupSheet::minimumWidth, BackupSheet::minimumHeight);
        QTest::qWait(50);

        auto* form = harness.find<QScrollArea>("backupForm");
        const QWidget* viewport = form->viewport();
        // A form wider than its viewport would need sideways scrolling, whatever the single
        // controls do.
        EXPECT_LE(form->widget()->width(), viewport->width());
        for (const QWidget* control : form->widget()->findChildren<QWidget*>()) {
            // Only buttons, pickers and labels are measured. Plain containers and hidden controls
            // say nothing about whether text is cut off.
            const bool input = qobject_cast<const QAbstractButton*>(control)
                || qobject_cast<const QComboBox*>(control) || qobject_cast<const QLabel*>(control);
            if (!input || !control->isVisibleTo(form)) {
                continue;
            }
            SCOPED_TRACE(nameOf(control).toStdString());
            // Measured in the viewport's coordinates, so the two bounds are simply 0 and its
            // width: a control 300 wide that starts at 20 needs a viewport of at least 320.
            const int left = control->mapTo(viewport, QPoint(0, 0)).x();
            EXPECT_GE(left, 0);
            EXPECT_LE(left + control->width(), viewport->width());
            if (qobject_cast<const QAbstractButton*>(control)) {
                // Fitting in the viewport is not enough for a button, since one squeezed below its
                // minimum hint would cut its caption.
                EXPECT_GE(control->width(), control->minimumSizeHint().width());
            }
        }
        // The name as written is at hand where it had to be broken.
        const auto* value = harness.find<QLabel>("vaultValue");
        EXPECT_EQ(QString(value->text()).remove(QChar(0x200B)), isolated(name));
        // Compared without removing anything, so the tooltip must not contain the break marks the
        // label is allowed to have.
        EXPECT_EQ(value->toolTip(), isolated(name));
    }
}

TEST_F(BackupSheetUseTest, WithoutAnIconThemeButtonsKeepTheirPicturesAndCopyingSaysCopied)
{
    const QString theme = QIcon::themeName();
    // Set before the screen is built, so its icons are looked up with no theme to find them in.
    // The name is global to the application and is put back at the end; the body uses only EXPECT,
    // so a failed check does not skip that.
    QIcon::setThemeName(QStringLiteral("tallykeep-no-such-theme"));
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Team", BackupHarness::managedOwner());
    harness.signIn();
    BackupView& view = harness.open(id);
    harness.click("toggleRecoveryKeyButton");

    for (const char* name :
        { "copyRecoveryKeyButton", "copyAccountIDButton", "manageVaultAccessLink" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(harness.find<QAbstractButton>(name)->icon().isNull());
    }
    harness.click("copyRecoveryKeyButton");
    EXPECT_EQ(harness.text("copyRecoveryKeyButton"), QStringLiteral("Copied"));
    EXPECT_TRUE(harness.clipboard.contents().has_value());
    // Runs on the harness's clock: 1.6 seconds after the copy the button must have its own caption
    // back.
    harness.clock.advance(std::chrono::milliseconds(1600));
    EXPECT_EQ(harness.text("copyRecoveryKeyButton"), QStringLiteral("Copy Recovery Key"));

    harness.click("manageVaultAccessLink");
    NavigationStack* stack = view.navigationStack();
    for (const char* name : { "backButton", "refreshButton" }) {
        SCOPED_TRACE(name);
        // Looked up in the stack because the harness's find() searches only the first screen, and
        // these buttons belong to the one pushed over it.
        EXPECT_FALSE(stack->findChild<QAbstractButton*>(QLatin1String(name))->icon().isNull());
    }
    QIcon::setThemeName(theme);
}

TEST_F(BackupSheetUseTest, ProgressAndErrorsStayReadableWhileTheVaultSyncs)
{
    BackupHarness harness(service());
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
    harness.signIn();
    harness.open(id);
    AuthenticatorVault& vault = harness.vault(id);
    harness.click("restoreExistingBackupButton");
    QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"), "not a key");
    // Leaves a refusal on screen, so there is an error text whose colour can be measured.
    harness.click("restoreCodesButton");

    // Error text and footers keep 4.5:1 against the sheet and the sections' boxes.
    const QPalette sheet = harness.sheet()->palette();
    const QLabel* error
        = labelShowing(harness.view(), messageOf(VaultError::Case::invalidRecoveryKey));
    ASSERT_NE(error, nullptr);
    const QLabel* footer = harness.find<QLabel>("sectionFooter");
    for (const QLabel* text : { error, footer }) {
        SCOPED_TRACE(nameOf(text).toStdString());
        // Asks the label for its own foreground role, so a label that draws in another role than
        // the usual one is measured in the colour it really uses. The active group is named
        // because the sheet may not be the active window.
        const QColor colour = text->palette().color(QPalette::Active, text->foregroundRole());
        // Window is the sheet's background and Base that of the boxes; the text must be readable
        // on both, wherever it stands.
        EXPECT_GE(contrast(colour, sheet.color(QPalette::Window)), 4.5);
        EXPECT_GE(contrast(colour, sheet.color(QPalette::Base)), 4.5);
    }

    // Held before the click, so the sync stops at its first read of the vault and the checks below
    // have a steady state to look at.
    service().fault("GET", "/v1/vault", "hold");
    harness.click("enableBackupButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service().held() == 1; }, patience));
    EXPECT_FALSE(harness.find("enableBackupButton")->isEnabled());
    EXPECT_TRUE(harness.shown("syncingRow"));
    // A disabled row would draw its text in the faded disabled colours, so the progress has to
    // stay enabled while the button beside it is not.
    EXPECT_TRUE(harness.find("syncingRow")->isEnabled());
    service().release();
    // The vault and the harness must not go while the released request is still being answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vault.isSyncing(); }, patience));
}

TEST_F(BackupSheetUseTest, ANameWithABidirectionalControlIsShownIsolatedAndKeptAsWritten)
{
    // U+202E makes the text after it display from right to left, so unisolated it could also
    // disturb whatever is drawn after the name.
    const QString name = QStringLiteral("Bank \u202Emoc.elpmaxe");
    BackupHarness harness(service());
    const Uuid id = harness.addVault(name.toStdString());
    harness.open(id);
    EXPECT_EQ(QString(harness.text("vaultValue")).remove(QChar(0x200B)), isolated(name));
    // Isolation belongs to the display alone: the stored name keeps exactly the characters it was
    // given.
    EXPECT_EQ(harness.vault(id).summary().name, name.toStdString());
}

TEST_F(BackupSheetUseTest, ANameWithLineBreaksShowsOnOneLineAndIsCopiedAsWritten)
{
    // A line feed, a carriage return with line feed, and a paragraph separator. All three must
    // show as one space, so the two characters of the second do not become two spaces.
    for (const QString& name : { QStringLiteral("Bank of\nthe North"),
             QStringLiteral("Bank of\r\nthe North"), QStringLiteral("Bank of\u2029the North") }) {
        SCOPED_TRACE(name.toStdString());
        BackupHarness harness(service());
        const Uuid id = harness.addVault(name.toStdString());
        harness.open(id);
        const QString line = QStringLiteral("Bank of the North");
        auto* value = harness.find<QLabel>("vaultValue");
        EXPECT_EQ(value->text(), isolated(line));
        EXPECT_EQ(value->accessibleName(), line);
        value->setFocus();
        QTest::keySequence(value, QKeySequence::SelectAll);
        QTest::keySequence(value, QKeySequence::Copy);
        // This is the system clipboard, not the harness's in-memory one: a name is no secret and
        // is copied in the ordinary way. What arrives has its original line breaks, not the spaces
        // shown.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), name);
        EXPECT_EQ(harness.vault(id).summary().name, name.toStdString());
    }
}

TEST_F(BackupSheetUseTest, ARecoveryKeyShowsWholeAndMonospacedAtEverySizeOfTheSheet)
{
    // A backup's key stays on one line; a hosted vault's, more than twice as long, wraps between
    // its groups, so that it can be read and written down from the screen.
    const QSize sizes[] = { { BackupSheet::minimumWidth, BackupSheet::minimumHeight },
        BackupSheet::sizeOver({ 540, 620 }), { 1400, 700 } };
    for (const bool managed : { false, true }) {
        SCOPED_TRACE(managed ? "hosted vault" : "backup");
        // The third field turns the managed client on only for the hosted vault.
        BackupHarness harness(service(), { true, false, managed });
        const Uuid id = managed ? harness.addVault("Team", BackupHarness::managedOwner())
                                : harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
        harness.signIn();
        harness.open(id);
        AuthenticatorVault& vault = harness.vault(id);
        // An ordinary vault has no recovery key until its backup is enabled, so the test does that
        // and waits for the sync to end. The managed fixture comes with its key.
        if (!managed) {
            harness.click("enableBackupButton");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return vault.recoveryKey().has_value() && !vault.isSyncing(); }, patience));
        }
        harness.click("toggleRecoveryKeyButton");
        const QString expected = QString::fromStdString(*vault.recoveryKey());
        auto* form = harness.find<QScrollArea>("backupForm");
        auto* key = harness.find<QLabel>("recoveryKeyLabel");
        for (const QSize& size : sizes) {
            SCOPED_TRACE(size.width());
            harness.sheet()->resize(size);
            QTest::qWait(50);
            // At the smaller sizes the key's row can lie outside the visible part, and the checks
            // judge the label as seen. The short wait lets the scrolling be drawn.
            form->ensureWidgetVisible(harness.find("recoveryKeyLabelRow"), 0, 0);
            QTest::qWait(20);

            EXPECT_TRUE(monospacedAsSeen(*key, base32Alphabet));
            EXPECT_TRUE(key->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
            if (managed) {
                EXPECT_TRUE(wrappedBetweenGroups(*key, expected));
            } else {
                EXPECT_TRUE(wholeOnOneLine(*key, expected));
            }
        }

        // Copied with the button or from a selection across its lines: the key as it is.
        harness.click("copyRecoveryKeyButton");
        EXPECT_EQ(harness.clipboard.contents(), expected);
        // Emptied first, so the next comparison can only succeed through the copy from the
        // selection.
        harness.clipboard.clear();
        // Selects everything the label shows, including any marks or breaks added for wrapping,
        // none of which may reach the clipboard.
        key->setSelection(0, static_cast<int>(key->text().size()));
        QTest::keyClick(key, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(harness.clipboard.contents(), expected);
        // As secret as the button's copy.
        harness.clock.advance(std::chrono::seconds(60));
        // The clock moved one minute since the copy, by which time the clipboard has to be empty
        // again.
        EXPECT_EQ(harness.clipboard.contents(), std::nullopt);
    }
}

TEST_F(BackupSheetUseTest, TheFieldsShowTheirPlaceholdersWholeAtTheSmallestSize)
{
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    harness.open(id);
    harness.sheet()->resize(BackupSheet::minimumWidth, BackupSheet::minimumHeight);
    harness.click("restoreExistingBackupButton");
    // Lets the revealed form take its final width before the placeholder is measured against it.
    QTest::qWait(50);
    EXPECT_TRUE(placeholderShowsWhole(*harness.find<QLineEdit>("recoveryKeyField")));
    harness.click("acceptInvitationButton");
    QTest::qWait(50);
    // Each form is revealed and measured in turn, since a placeholder can be judged only while its
    // field is laid out on screen.
    EXPECT_TRUE(placeholderShowsWhole(*harness.find<QLineEdit>("invitationCodeField")));
}

} // namespace
} // namespace tallykeep
