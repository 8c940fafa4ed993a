// Every label of the screens that shows a secret, on the real X display, read by another program,
// in its screen as the app hosts it (a navigation stack in an active window, the focus on another
// control until the mouse selects): selected with the mouse or by Ctrl+A, the desktop's selection
// (the one a middle click pastes) holds the code as it is, without the line breaks of its wrapping
// and marked as a secret, for as long as a copy of it lives, and is emptied then; copied by Ctrl+C
// or the context menu, the clipboard holds it as long and no longer. Where it could not be
// cleared, it never reaches the selection; what another program selected since is never cleared.
// Dragged with the real pointer onto another window, the selection drops what Ctrl+C copies.
// Every copy of a name the screens show inside isolates (a table's cell, a label's selection, its
// Ctrl+C, its menu and a drag of it) is the name itself, without them.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

#include "FakeClock.h"
#include "SharingHarness.h"
#include "TaskRunner.h"
#include "access/VaultAccessView.h"
#include "backup/BackupView.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "codes/AddCodeView.h"
#include "codes/CodeIntake.h"
#include "common/ErrorAlert.h"
#include "common/IsolatedText.h"
#include "common/ScreenRows.h"
#include "kit/ClipboardLifetime.h"
#include "kit/CodeText.h"
#include "kit/FormSection.h"
#include "kit/IsolatingItemDelegate.h"
#include "kit/SecretSelection.h"
#include "managed/ManagedInvitation.h"
#include "otp/Base32.h"
#include "pasteboard/QtPasteboard.h"
#include "pasteboard/SecretPasteboard.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultManagedAccess.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;

constexpr int patience = 10000;
constexpr auto lifetime = ClipboardLifetime::secret;

// What xclip prints of the board ("primary" or "clipboard") for the target: empty when it holds
// nothing. Our own boards are served from our event loop, which runs meanwhile.
QString board(const char* name, const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QString::fromLatin1(name),
            QStringLiteral("-t"), target });
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, patience)) {
        xclip.kill();
        xclip.waitForFinished();
        return QStringLiteral("<xclip hung>");
    }
    return xclip.exitCode() == 0 ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
}

QString primarySelection(const QString& target = QStringLiteral("UTF8_STRING"))
{
    return board("primary", target);
}

// What has the keyboard focus, by object name.
QString focusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? QStringLiteral("nothing") : focus->objectName();
}

// Drags the mouse over the whole label, as a person selects a code.
void selectWithTheMouse(QLabel* label)
{
    QApplication::processEvents();
    const QRect text = label->contentsRect();
    ASSERT_TRUE(label->visibleRegion().boundingRect().contains(text))
        << "the label is not all in view";
    // On past the end of the last line, as a hand does: the last character is in, however far
    // its glyph reaches.
    const QPoint end(text.right() + 40, text.bottom() - 1);
    QTest::mousePress(label, Qt::LeftButton, {}, text.topLeft() + QPoint(1, 1));
    QTest::mouseMove(label, text.center());
    QTest::mouseMove(label, end);
    QTest::mouseRelease(label, Qt::LeftButton, {}, end);
}

// The label's window active, as a person has it, with the focus on the control that stands last in
// it: neither the label nor the first control, where the navigation stack puts a focus it takes
// for lost. Then the label is scrolled into view, as a person scrolls to it.
void focusAnotherControl(QLabel* label)
{
    QWidget* window = label->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* last = nullptr;
    QPoint lastPlace;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget == label || !widget->isVisible() || !widget->isEnabled()
            || !(widget->focusPolicy() & Qt::TabFocus) || widget->window() != window) {
            continue;
        }
        const QPoint place = widget->mapTo(window, QPoint(0, 0));
        if (last == nullptr || place.y() > lastPlace.y()
            || (place.y() == lastPlace.y() && place.x() > lastPlace.x())) {
            last = widget;
            lastPlace = place;
        }
    }
    ASSERT_NE(last, nullptr);
    last->setFocus(Qt::TabFocusReason);
    screen::layOut();
    ASSERT_EQ(focusName(), last->objectName());
    if (Form* form = Form::of(label)) {
        form->ensureWidgetVisible(label);
    }
    screen::layOut();
}

// Double-clicks the code's first group (its last where the code stands at the trailing edge).
void doubleClickAGroup(QLabel* label)
{
    const QRect text = label->contentsRect();
    const int x = (label->alignment() & Qt::AlignRight) ? text.right() - 3 : text.left() + 3;
    const int y = text.top() + label->fontMetrics().height() / 2;
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(x, y));
}

// A window of its own that takes the text dropped on it, as another program's would.
class DropTarget : public QWidget {
public:
    DropTarget()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Somewhere else"));
        // Beside the screens, clear of them.
        setGeometry(1000, 300, 200, 150);
        show();
    }

    // Whether a drag passed over it, and the text dropped on it, and in what forms.
    bool reached = false;
    std::optional<QString> dropped;
    QStringList formats;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        reached = true;
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        dropped = event->mimeData()->text();
        formats = event->mimeData()->formats();
        event->acceptProposedAction();
    }
};

// Moves the display's real pointer with xdotool, one command a step, each once the one before
// ran and brought about what it should; it goes on inside the event loop a drag runs of its own.
// A step that never comes about lets the button go, which ends any drag.
class PointerScript : public QObject {
public:
    struct Step {
        QStringList command;
        std::function<bool()> done;
    };

    explicit PointerScript(std::vector<Step> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_tick, &QTimer::timeout, this, &PointerScript::advance);
        m_tick.start(10);
        m_waited.start();
    }

    bool finished() const
    {
        return !m_tick.isActive() && m_xdotool.state() == QProcess::NotRunning;
    }
    // The first step that did not come about, if any.
    std::optional<QStringList> stuck;

private:
    void advance()
    {
        if (m_xdotool.state() != QProcess::NotRunning) {
            return;
        }
        if (m_next > 0 && !m_steps[m_next - 1].done()) {
            if (m_waited.elapsed() < patience) {
                return;
            }
            stuck = m_steps[m_next - 1].command;
            m_tick.stop();
            m_xdotool.start(
                QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") });
            return;
        }
        if (m_next == m_steps.size()) {
            m_tick.stop();
            return;
        }
        m_xdotool.start(QStringLiteral("xdotool"), m_steps[m_next].command);
        ++m_next;
        m_waited.restart();
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QProcess m_xdotool;
    QTimer m_tick;
    QElapsedTimer m_waited;
};

QStringList pointerTo(const QPoint& global)
{
    return { QStringLiteral("mousemove"), QString::number(global.x()),
        QString::number(global.y()) };
}

// Drags the label's selection out of it with the real pointer, as a hand does, from a character
// inside it (its first, its last at the trailing edge) to the target, and tells what was dropped.
QString dragged(QLabel* label, DropTarget& target)
{
    target.reached = false;
    target.dropped.reset();
    const QRect text = label->contentsRect();
    const int x = (label->alignment() & Qt::AlignRight) ? text.right() - 3 : text.left() + 3;
    const QPoint from
        = label->mapToGlobal(QPoint(x, text.top() + label->fontMetrics().height() / 2));
    const QPoint onto = target.mapToGlobal(target.rect().center());
    PointerScript script({
        { pointerTo(from), [from] { return QCursor::pos() == from; } },
        { { QStringLiteral("mousedown"), QStringLiteral("1") },
            [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); } },
        // Further than a press moves before it drags.
        { pointerTo(from + QPoint(0, 3 * QApplication::startDragDistance())),
            [label] { return label->findChild<QDrag*>() != nullptr; } },
        { pointerTo(onto), [&target] { return target.reached; } },
        { { QStringLiteral("mouseup"), QStringLiteral("1") },
            [&target] { return target.dropped.has_value(); } },
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return script.finished(); }, 6 * patience));
    EXPECT_FALSE(script.stuck.has_value())
        << script.stuck.value_or(QStringList()).join(' ').toStdString();
    // The text alone, as a copy: no rich text to carry what is shown.
    EXPECT_FALSE(target.formats.contains(QStringLiteral("text/html")))
        << target.formats.join(' ').toStdString();
    return target.dropped.value_or(QStringLiteral("<nothing dropped>"));
}

// Opens the label's context menu and clicks "Copy", as a person does, whether the menu pops up
// or runs a loop of its own. False when it has no such item.
bool copyFromTheMenu(QLabel* label)
{
    bool clicked = false;
    bool answered = false;
    // Gone with this call, so that it never fires later on its captures.
    QTimer click;
    click.setSingleShot(true);
    QObject::connect(&click, &QTimer::timeout, [&] {
        answered = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            // "&Copy", and its shortcut after a tab, in a menu of Qt's own.
            const QString text = QString(action->text()).remove(QLatin1Char('&'));
            if (text.section(QLatin1Char('\t'), 0, 0) == QLatin1String("Copy")) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                clicked = true;
            }
        }
        menu->close();
    });
    click.start(0);
    const QPoint inside = label->contentsRect().center();
    QContextMenuEvent open(QContextMenuEvent::Mouse, inside, label->mapToGlobal(inside));
    QApplication::sendEvent(label, &open);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, patience));
    return clicked;
}

// One label as a screen shows it, and the code that should leave it.
struct Shown {
    QLabel* label = nullptr;
    QString code;
};

// The computers whose screens show the secrets: the owner of a managed vault at the test service
// and the person it invited, whose claim waits for the owner's approval; the owner of an iCloud
// vault and another computer of theirs asking to join it. Their screens copy and select through
// the display's clipboard and selection, as the program wires them.
class Computers {
public:
    explicit Computers(SecretPasteboard& secrets)
    {
        for (Computer* computer : { &owner, &member, &iCloudOwner, &joining }) {
            computer->services
                = std::make_unique<ScreenServices>(ScreenServices { *computer->account,
                    *computer->signInFlow, secrets, computer->clock, &computer->desktop });
        }
        owner.signIn("carol@example.org");
        ownerVault = &owner.vault(owner.addVault("Team", VaultFixtures::vaultWithCodes(2)));
        owner.finish(ownerVault->enableBackup(VaultDestination::googleCloud));
        ownerVault->cancelPendingSync();
        member.signIn("dave@example.org");
        memberVault = &member.vault(member.addVault("Joined"));
        const ManagedInvitation invitation
            = TaskRunner::valueOf(ownerVault->managedAccess().createInvitation(
                member.accountID(), ManagedInvitationRole::reader));
        member.finish(member.library().acceptInvitation(invitation, memberVault));
        memberCode = QString::fromStdString(
            TaskRunner::valueOf(memberVault->managedJoining().invitationVerificationCode()));

        iCloudOwner.signIn("alice@example.org");
        iCloudVault = &iCloudOwner.vault(
            iCloudOwner.addVault("Personal", VaultFixtures::vaultWithCodes(2)));
        iCloudOwner.finish(iCloudVault->enableBackup(VaultDestination::cloudKit));
        iCloudVault->cancelPendingSync();
        joining.signIn("alice@example.org");
        joiningVault = &joining.vault(joining.addVault("Personal"));
    }

    // The label of the shown screen, once it shows.
    static Shown labelOf(Computer& computer, QWidget* screen, const char* name)
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(computer.stack()));
        screen::waitUntil([&] { return screen::shown(screen, name); });
        auto* label = screen::find<QLabel>(screen, name);
        if (label == nullptr) {
            ADD_FAILURE() << "no " << name;
            return {};
        }
        return { label, label->text() };
    }

    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "carol" };
    Computer member { service, world, "dave" };
    Computer iCloudOwner { service, world, "alice" };
    Computer joining { service, world, "alice" };
    AuthenticatorVault* ownerVault = nullptr;
    AuthenticatorVault* memberVault = nullptr;
    QString memberCode;
    AuthenticatorVault* iCloudVault = nullptr;
    AuthenticatorVault* joiningVault = nullptr;
};

class SecretSelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        }
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            << "xclip is missing (scripts/setup installs it)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing (scripts/setup installs it)";
    }

    // The board holds the code until the lifetime is over, and nothing after.
    void expectClearedAfterTheLifetime(const char* name, const QString& code)
    {
        EXPECT_EQ(board(name).toStdString(), code.toStdString()) << name;
        m_clock.advance(lifetime - 1ms);
        EXPECT_EQ(board(name).toStdString(), code.toStdString()) << name << " before its time";
        m_clock.advance(1ms);
        EXPECT_EQ(board(name).toStdString(), "") << name << " after its time";
    }

    FakeClock m_clock;
    QtPasteboard m_clipboard;
    QtPasteboard m_selection { QtPasteboard::Board::selection };
    SecretPasteboard m_secrets { m_clipboard, &m_selection, m_clock };
};

TEST_F(SecretSelectionTest, EverySecretLabelSelectsAndCopiesWithTheLifetimeOfACopy)
{
    Computers computers(m_secrets);
    Computers& c = computers;
    // Where the labels' selections are dropped.
    DropTarget target;
    const std::vector<std::pair<const char*, std::function<Shown()>>> places {
        { "the recovery key of the backup screen, wrapped",
            [&] {
                auto* view = new BackupView(
                    *c.ownerVault, c.owner.library(), *c.owner.services, std::nullopt, [] {});
                c.owner.show(view);
                // Narrow enough for the key to wrap between its groups.
                c.owner.stack()->resize(340, 640);
                screen::click(view, "toggleRecoveryKeyButton");
                Shown shown = Computers::labelOf(c.owner, view, "recoveryKeyLabel");
                EXPECT_TRUE(shown.label->text().contains(QLatin1Char('\n')))
                    << "the key did not wrap";
                shown.code = QString::fromStdString(c.ownerVault->recoveryKey().value_or(""));
                return shown;
            } },
        { "the verification code of the backup screen while the owner approves",
            [&] {
                auto* view = &c.member.show(new BackupView(
                    *c.memberVault, c.member.library(), *c.member.services, std::nullopt, [] {}));
                Shown shown = Computers::labelOf(c.member, view, "verificationCodeLabel");
                EXPECT_EQ(shown.code, c.memberCode);
                return shown;
            } },
        { "the claimed invitation's code of the access screen",
            [&] {
                auto* view = &c.owner.show(new VaultAccessView(*c.ownerVault, *c.owner.services));
                Shown shown = Computers::labelOf(c.owner, view, "inviteCode");
                EXPECT_EQ(shown.code, c.memberCode);
                return shown;
            } },
        { "the claimed invitation's code in the access screen's approval dialog",
            [&] {
                auto* view = &c.owner.show(new VaultAccessView(*c.ownerVault, *c.owner.services));
                Computers::labelOf(c.owner, view, "inviteCode");
                screen::click(view, "reviewApprovalButton");
                QMessageBox* dialog = view->approval().dialog();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
                // Its hyphens are shown unbreaking; what leaves it is the code as written.
                return Shown { dialog->findChild<QLabel*>(
                                   QStringLiteral("qt_msgbox_informativelabel")),
                    QStringLiteral("Compare ") + c.memberCode
                        + QStringLiteral(" with the verification code on the requesting device.") };
            } },
        { "the device's code of the access screen",
            [&] {
                auto* view = &c.owner.show(new VaultAccessView(*c.ownerVault, *c.owner.services));
                return Computers::labelOf(c.owner, view, "deviceCode");
            } },
        { "the verification code of an iCloud request",
            [&] {
                auto* view = new CloudKitAddDeviceView(
                    *c.joiningVault, c.joining.library(), *c.joining.services);
                c.joining.show(view);
                screen::click(view, "requestButton");
                screen::settle(*view);
                return Computers::labelOf(c.joining, view, "verificationCode");
            } },
        { "the verification code of an iCloud request under review",
            [&] {
                auto* view = new CloudKitApproveDeviceView(*c.iCloudVault, *c.iCloudOwner.services);
                c.iCloudOwner.show(view);
                screen::paste(view, "pastedCode",
                    QString::fromStdString(
                        CloudKitShareCode::encode(*c.joiningVault->local().pendingCloudKitApproval,
                            CloudKitShareCode::deviceRequestPrefix)));
                screen::click(view, "reviewButton");
                screen::settle(*view);
                return Computers::labelOf(c.iCloudOwner, view, "verificationCode");
            } },
    };

    for (const auto& [place, show] : places) {
        SCOPED_TRACE(place);
        const Shown shown = show();
        ASSERT_NE(shown.label, nullptr);
        ASSERT_FALSE(shown.code.isEmpty());

        focusAnotherControl(shown.label);
        selectWithTheMouse(shown.label);
        screen::layOut();
        // The code took the focus, so that the keys reach its selection.
        ASSERT_EQ(focusName(), shown.label->objectName());
        ASSERT_TRUE(shown.label->hasSelectedText());
        EXPECT_TRUE(primarySelection(QStringLiteral("TARGETS"))
                        .contains(QLatin1String(QtPasteboard::secretHintFormat)));
        expectClearedAfterTheLifetime("primary", shown.code);
        // Still selected on screen, where it is no secret's leak.
        EXPECT_TRUE(shown.label->hasSelectedText());

        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
        expectClearedAfterTheLifetime("clipboard", shown.code);
        // Dragged out and dropped elsewhere, what Ctrl+C copies.
        EXPECT_EQ(dragged(shown.label, target).toStdString(), shown.code.toStdString());

        EXPECT_TRUE(copyFromTheMenu(shown.label)) << "no Copy in the menu";
        expectClearedAfterTheLifetime("clipboard", shown.code);

        shown.label->setSelection(0, 0);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
        expectClearedAfterTheLifetime("primary", shown.code);

        // A double click selects one group of the code.
        doubleClickAGroup(shown.label);
        const QString group = shown.label->selectedText();
        EXPECT_TRUE(!group.isEmpty() && shown.code.contains(group)) << group.toStdString();
        expectClearedAfterTheLifetime("primary", group);
    }
}

TEST_F(SecretSelectionTest, EveryCopyOfANameShownIsolatedIsTheNameItself)
{
    Computers computers(m_secrets);
    Computers& c = computers;
    // Where the labels' selections are dropped.
    DropTarget target;
    // dave's device approved: the owner's access screen lists him.
    for (const auto& invite :
        TaskRunner::valueOf(c.ownerVault->managedAccess().accessMembership()).membership.invites) {
        if (invite.claim) {
            c.owner.finish(c.ownerVault->managedAccess().approveInvitation(invite));
        }
    }
    // bob asks for a share of alice's iCloud vault.
    Computer bob(c.service, c.world, "bob");
    bob.signIn("bob@example.org");
    AuthenticatorVault& asking = bob.vault(bob.addVault("Joined"));
    bob.finish(asking.cloudKitSharing().requestCloudKitShare());
    ASSERT_TRUE(asking.local().pendingCloudKitShare.has_value());
    const QString shareRequest = QString::fromStdString(CloudKitShareCode::encode(
        *asking.local().pendingCloudKitShare, CloudKitShareCode::shareRequestPrefix));

    // Where a person finds a name shown isolated, and the name.
    const std::vector<std::pair<const char*, std::function<Shown()>>> labels {
        { "the vault's name on the backup screen",
            [&] {
                auto* view = &c.owner.show(new BackupView(
                    *c.ownerVault, c.owner.library(), *c.owner.services, std::nullopt, [] {}));
                return Shown { Computers::labelOf(c.owner, view, "vaultValue").label,
                    QStringLiteral("Team") };
            } },
        { "a person's account on the access screen",
            [&] {
                auto* view = &c.owner.show(new VaultAccessView(*c.ownerVault, *c.owner.services));
                return Shown { Computers::labelOf(c.owner, view, "personAccount").label,
                    QString::fromStdString(c.member.accountID()) };
            } },
        { "the asking account on the share screen",
            [&] {
                auto* view = &c.iCloudOwner.show(
                    new CloudKitShareOwnerView(*c.iCloudVault, *c.iCloudOwner.services));
                screen::settle(*view);
                screen::paste(view, "input", shareRequest);
                screen::click(view, "reviewButton");
                screen::settle(*view);
                return Shown { Computers::labelOf(c.iCloudOwner, view, "accountValue").label,
                    QString::fromStdString(bob.accountID()) };
            } },
    };
    for (const auto& [place, show] : labels) {
        SCOPED_TRACE(place);
        const Shown shown = show();
        ASSERT_NE(shown.label, nullptr);
        ASSERT_FALSE(shown.code.isEmpty());
        // Shown isolated, so that a control character in the name reorders nothing around it.
        EXPECT_TRUE(shown.label->text().startsWith(QChar(0x2068)))
            << shown.label->text().toStdString();

        focusAnotherControl(shown.label);
        selectWithTheMouse(shown.label);
        screen::layOut();
        ASSERT_EQ(focusName(), shown.label->objectName());
        ASSERT_TRUE(shown.label->hasSelectedText());
        EXPECT_EQ(primarySelection().toStdString(), shown.code.toStdString());
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
        EXPECT_EQ(board("clipboard").toStdString(), shown.code.toStdString());
        EXPECT_EQ(dragged(shown.label, target).toStdString(), board("clipboard").toStdString());
        QGuiApplication::clipboard()->clear();
        EXPECT_TRUE(copyFromTheMenu(shown.label)) << "no Copy in the menu";
        EXPECT_EQ(board("clipboard").toStdString(), shown.code.toStdString());
        shown.label->setSelection(0, 0);
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
        EXPECT_EQ(primarySelection().toStdString(), shown.code.toStdString());
    }

    // The alert that a link opened for a vault taking no codes names the vault: its message
    // selected with the mouse and copied.
    QWidget codesWindow;
    codesWindow.resize(540, 620);
    codesWindow.show();
    QPointer<QMessageBox> alert;
    CodeIntake intake(
        *c.memberVault, [](AddDraft) {}, [] { return nullptr; },
        [&](const QString& message) {
            alert = openErrorAlert(
                &codesWindow, QStringLiteral("Couldn\u2019t complete the operation"), message);
        });
    intake.openURL(
        QStringLiteral("otpauth://totp/Example:me5@example.com?secret=JBSWY3DPEHPK3PXP"));
    ASSERT_NE(alert, nullptr);
    alert->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
    const QString refusal = QStringLiteral("The link wasn\u2019t opened because codes can\u2019t "
                                           "be added to the vault \u201CJoined\u201D.");
    EXPECT_EQ(alert->informativeText(),
        QStringLiteral("The link wasn\u2019t opened because codes can\u2019t be added to the vault "
                       "\u201C")
            + isolated(QStringLiteral("Joined")) + QStringLiteral("\u201D."));
    auto* message = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(message, nullptr);
    selectWithTheMouse(message);
    screen::layOut();
    ASSERT_TRUE(message->hasSelectedText());
    EXPECT_EQ(primarySelection().toStdString(), refusal.toStdString());
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
    EXPECT_EQ(board("clipboard").toStdString(), refusal.toStdString());
    EXPECT_EQ(dragged(message, target).toStdString(), refusal.toStdString());
    alert->close();

    // A cell of the table of accounts to import, copied by Ctrl+C with the cell current.
    OTPAuthURI token;
    token.issuer = "Example";
    token.accountName = "me5@example.com";
    token.secret = *Base32::decode("JBSWY3DPEHPK3PXP");
    QWidget window;
    window.resize(540, 620);
    window.show();
    AddCodeView sheet(
        AddDraft::importing({ token }, 0, 0), [](const auto&) {}, &window);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto* accounts = sheet.findChild<QTreeWidget*>(QStringLiteral("importList"));
    ASSERT_NE(accounts, nullptr);
    const auto* delegate = qobject_cast<IsolatingItemDelegate*>(accounts->itemDelegate());
    for (const auto& [column, name] : { std::pair { 0, QStringLiteral("Example") },
             std::pair { 1, QStringLiteral("me5@example.com") } }) {
        SCOPED_TRACE(name.toStdString());
        const QModelIndex cell = accounts->model()->index(0, column);
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(
            accounts->viewport(), Qt::LeftButton, {}, accounts->visualRect(cell).center());
        ASSERT_EQ(accounts->currentIndex(), cell);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
        EXPECT_EQ(board("clipboard").toStdString(), name.toStdString());
        // Drawn isolated all the same.
        if (delegate == nullptr) {
            ADD_FAILURE() << "the cells are not drawn isolated";
            continue;
        }
        QStyleOptionViewItem option;
        delegate->initStyleOption(&option, cell);
        EXPECT_EQ(option.text, isolated(name));
    }
}

TEST_F(SecretSelectionTest, ASecretWithNowhereToBeClearedStaysOutOfTheSelection)
{
    SecretPasteboard clipboardOnly(m_clipboard, m_clock);
    QLabel* label = ScreenRows::monospaced();
    const std::unique_ptr<QWidget> window(label);
    SecretSelection::install(label, clipboardOnly, lifetime);
    label->setText(QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
    label->resize(300, 60);
    label->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(label));

    selectWithTheMouse(label);
    ASSERT_TRUE(label->hasSelectedText());
    EXPECT_EQ(primarySelection().toStdString(), "");
    QTest::keySequence(label, QKeySequence::Copy);
    expectClearedAfterTheLifetime("clipboard", QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
}

TEST_F(SecretSelectionTest, WhatAnotherProgramSelectedSinceIsNeverCleared)
{
    const QString code = QStringLiteral("ABCD-EFGH-IJKL-MNOP");
    CodeText text(QStringLiteral("verificationCodeLabel"));
    text.setSecret(m_secrets, lifetime);
    text.setText(code);
    text.resize(300, 60);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    selectWithTheMouse(text.label());
    ASSERT_EQ(primarySelection(), code);

    QProcess other;
    other.start(QStringLiteral("xclip"),
        { QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary"),
            QStringLiteral("-quiet") });
    ASSERT_TRUE(other.waitForStarted(patience));
    other.write("shopping list");
    other.closeWriteChannel();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsSelection(); }, patience));

    m_clock.advance(lifetime);
    m_secrets.clearPendingNow();
    EXPECT_EQ(primarySelection(), QStringLiteral("shopping list"));
    other.kill();
    other.waitForFinished();
}

} // namespace
} // namespace tallykeep
