// The screen kit every backup, sharing and access screen is built on: the action wrapper with and
// without a busy flag and the focus it places when an action ends, the keyed appearance task,
// change handlers that skip the first show, dialogs bound to an optional field, the navigation
// stack that builds pushed screens anew, takes the keys its screens leave and never leaves the
// focus nowhere, the forms that keep what is revealed, focused or shown in view, Return on a
// picker, the colours and labels of the screens, and relative dates.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "CallGate.h"
#include "common/ScreenColours.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"
#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "kit/ChangeHandler.h"
#include "kit/ElidedLabel.h"
#include "kit/FormKeys.h"
#include "kit/FormSection.h"
#include "kit/NavigationLink.h"
#include "kit/NavigationPage.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenDates.h"
#include "kit/ScreenFocus.h"
#include "kit/WrappingLabel.h"
#include "runtime/OperationCancelled.h"

namespace tallykeep {
namespace {

// Passes the gate, then ends as told: nothing, a VaultError, another error or a cancellation.
enum class Ending { success, vaultError, otherError, cancellation };

QCoro::Task<void> gatedAction(CallGate* gate, int* finished, Ending ending)
{
    co_await gate->pass();
    ++*finished;
    switch (ending) {
    case Ending::success:
        co_return;
    case Ending::vaultError:
        throw VaultError(VaultError::Case::syncConflict);
    case Ending::otherError:
        throw std::runtime_error("The disk is full.");
    case Ending::cancellation:
        throw OperationCancelled();
    }
}

TEST(ScreenActionsTest, ClearsTheErrorShowsAFailuresMessageAndNothingForACancellation)
{
    const struct {
        Ending ending;
        std::optional<QString> shown;
    } cases[] = {
        { Ending::success, std::nullopt },
        { Ending::vaultError,
            QString::fromStdString(VaultError::message(VaultError::Case::syncConflict)) },
        { Ending::otherError, QStringLiteral("The disk is full.") },
        { Ending::cancellation, std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.ending));
        QObject screen;
        ScreenActions actions(&screen);
        actions.setError(QStringLiteral("An earlier failure."));
        CallGate gate;
        gate.close();
        int finished = 0;
        int succeeded = 0;
        actions.run(
            [&] { return gatedAction(&gate, &finished, row.ending); }, [&] { ++succeeded; });
        // Cleared when the action starts, not when it ends.
        EXPECT_EQ(actions.error(), std::nullopt);
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(actions.error(), row.shown);
        EXPECT_EQ(succeeded, row.ending == Ending::success ? 1 : 0);
    }
}

TEST(ScreenActionsTest, AnActionThatThrowsBeforeItWaitsFailsLikeAnyOther)
{
    QObject screen;
    ScreenActions actions(&screen);
    actions.run([]() -> QCoro::Task<void> { throw VaultError(VaultError::Case::invalidInvite); });
    EXPECT_EQ(actions.error(),
        QString::fromStdString(VaultError::message(VaultError::Case::invalidInvite)));
}

TEST(ScreenActionsTest, ABusyFlagDropsASecondCallWhileWithoutOneBothRun)
{
    for (const auto flag : { ScreenActions::BusyFlag::kept, ScreenActions::BusyFlag::none }) {
        const bool kept = flag == ScreenActions::BusyFlag::kept;
        SCOPED_TRACE(kept);
        QObject screen;
        ScreenActions actions(&screen, flag);
        CallGate gate;
        gate.close();
        int finished = 0;
        const auto action = [&] { return gatedAction(&gate, &finished, Ending::success); };
        actions.run(action);
        EXPECT_EQ(actions.isBusy(), kept);
        actions.run(action);
        EXPECT_EQ(gate.waiting(), kept ? 1 : 2);
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == (kept ? 1 : 2); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(actions.isBusy());
        // Once it ended, the next call runs.
        actions.run(action);
        EXPECT_EQ(finished, kept ? 2 : 3);
    }
}

TEST(ScreenActionsTest, AnActionThatOutlivesItsScreenWritesNothingToIt)
{
    CallGate gate;
    gate.close();
    int finished = 0;
    int continued = 0;
    {
        auto screen = std::make_unique<QObject>();
        auto* actions = new ScreenActions(screen.get(), ScreenActions::BusyFlag::kept);
        actions->run([&] { return gatedAction(&gate, &finished, Ending::vaultError); },
            [&] { ++continued; });
        actions->run(
            [&] { return gatedAction(&gate, &finished, Ending::success); }, [&] { ++continued; });
    }
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(continued, 0);
}

QCoro::Task<void> recordRun(CancellationToken token, CallGate* gate, std::vector<bool>* ends)
{
    co_await gate->pass();
    ends->push_back(token.isCancelled());
}

TEST(AppearanceTaskTest, RunsWhileShownRestartsWhenItsKeyChangesAndStopsWhenTheScreenGoes)
{
    CallGate gate;
    gate.close();
    std::vector<bool> cancelledAtEnd;
    auto task = std::make_unique<AppearanceTask>([&](CancellationToken token) {
        return recordRun(std::move(token), &gate, &cancelledAtEnd);
    });

    // Before the screen is shown nothing runs, whatever the key.
    task->setKey(QStringLiteral("a"));
    EXPECT_EQ(task->runs(), 0);
    task->appear(QStringLiteral("a"));
    EXPECT_EQ(task->runs(), 1);
    task->setKey(QStringLiteral("a"));
    EXPECT_EQ(task->runs(), 1);
    task->setKey(QVariant());
    EXPECT_EQ(task->runs(), 2);
    task->disappear();
    task->setKey(QStringLiteral("b"));
    EXPECT_EQ(task->runs(), 2);
    task->appear(QStringLiteral("b"));
    EXPECT_EQ(task->runs(), 3);
    task.reset();

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelledAtEnd.size() == 3; }));
    // Every run was cancelled: by the new key, by the screen going, by the task's end.
    EXPECT_EQ(cancelledAtEnd, (std::vector<bool> { true, true, true }));
}

TEST(ChangeHandlerTest, TheValueAtTheFirstShowIsOnlyRemembered)
{
    std::vector<int> seen;
    ChangeHandler<int> handler([&](const int& value) { seen.push_back(value); });
    handler.observe(1);
    handler.establish(2);
    handler.establish(3);
    handler.observe(2);
    handler.observe(4);
    handler.observe(4);
    handler.observe(2);
    EXPECT_EQ(seen, (std::vector<int> { 4, 2 }));
}

TEST(BoundDialogTest, PresentedWhileTheFieldHoldsAValueWhichItsActionReceives)
{
    QWidget screen;
    std::vector<int> acted;
    int changes = 0;
    BoundDialog<int> dialog(
        &screen, QStringLiteral("confirmation"),
        [](const int& value) {
            return BoundDialog<int>::Content { QStringLiteral("Remove %1?").arg(value),
                QStringLiteral("It goes."), QStringLiteral("Remove") };
        },
        [&](const int& value) { acted.push_back(value); }, [&] { ++changes; });

    dialog.set(7);
    ASSERT_NE(dialog.dialog(), nullptr);
    EXPECT_EQ(dialog.dialog()->text(), QStringLiteral("Remove 7?"));
    // Cancelling closes it and clears the field.
    dialog.dialog()->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(dialog.isPresent());
    EXPECT_TRUE(acted.empty());

    dialog.set(8);
    auto* act = dialog.dialog()->findChild<QPushButton*>(QStringLiteral("confirmationAction"));
    act->click();
    EXPECT_EQ(acted, (std::vector<int> { 8 }));
    EXPECT_FALSE(dialog.isPresent());
    EXPECT_EQ(dialog.dialog(), nullptr);

    // Writing none closes it.
    dialog.set(9);
    dialog.set(std::nullopt);
    EXPECT_FALSE(dialog.isPresent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.findChildren<QMessageBox*>().isEmpty(); }));
    EXPECT_GE(changes, 6);
}

// A page with a counter that starts at zero: a page built anew shows zero again.
class CounterPage : public NavigationPage {
public:
    explicit CounterPage(const QString& title)
    {
        setWindowTitle(title);
        auto* item = new QPushButton(QStringLiteral("Save"));
        item->setObjectName(title + QStringLiteral("Item"));
        addToolbarItem(item, Placement::confirmation);
    }
    int count = 0;
};

TEST(NavigationStackTest, EveryPushBuildsItsScreenAnewAndAPopDestroysIt)
{
    auto* root = new CounterPage(QStringLiteral("Backup & Sync"));
    NavigationStack stack(root);
    stack.resize(500, 400);
    stack.show();
    QStringList titles;
    QObject::connect(
        &stack, &NavigationStack::titleChanged, [&](const QString& title) { titles << title; });
    int built = 0;
    const NavigationStack::Destination access = [&]() -> NavigationPage* {
        ++built;
        return new CounterPage(QStringLiteral("Vault Access"));
    };
    auto* link = new NavigationLink(QIcon(), QStringLiteral("Manage Vault Access"), access, root);
    auto* nowhere = new NavigationLink(QIcon(), QStringLiteral("Share iCloud Vault"), {}, root);

    nowhere->click();
    EXPECT_EQ(stack.depth(), 1);
    auto* back = stack.findChild<QToolButton*>(QStringLiteral("backButton"));
    EXPECT_FALSE(back->isVisibleTo(&stack));

    link->click();
    ASSERT_EQ(stack.depth(), 2);
    auto* pushed = static_cast<CounterPage*>(stack.top());
    pushed->count = 5;
    EXPECT_EQ(stack.title(), QStringLiteral("Vault Access"));
    EXPECT_TRUE(back->isVisibleTo(&stack));
    // Doubled, so that the ampersand shows instead of underlining the "S".
    EXPECT_EQ(back->text(), QStringLiteral("Backup && Sync"));
    // Only the top page's toolbar items show.
    EXPECT_TRUE(
        stack.findChild<QPushButton*>(QStringLiteral("Vault AccessItem"))->isVisibleTo(&stack));
    EXPECT_FALSE(
        stack.findChild<QPushButton*>(QStringLiteral("Backup & SyncItem"))->isVisibleTo(&stack));

    QPointer<CounterPage> popped(pushed);
    back->click();
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popped.isNull(); }));
    EXPECT_TRUE(
        stack.findChild<QPushButton*>(QStringLiteral("Backup & SyncItem"))->isVisibleTo(&stack));

    link->click();
    EXPECT_EQ(built, 2);
    EXPECT_EQ(static_cast<CounterPage*>(stack.top())->count, 0);
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Vault Access"), QStringLiteral("Backup & Sync"),
            QStringLiteral("Vault Access") }));
}

TEST(ScreenDatesTest, RelativeDatesUseTheLocalesWordingAndTheLargestUnitFilled)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        qint64 secondsAgo;
        const char* text;
    } cases[] = {
        { 0, "now" },
        { 5, "5 seconds ago" },
        { 60, "1 minute ago" },
        { 5 * 60 + 59, "5 minutes ago" },
        { 3 * 3600, "3 hours ago" },
        { 86400, "yesterday" },
        { 3 * 86400, "3 days ago" },
        { -120, "in 2 minutes" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.secondsAgo);
        EXPECT_EQ(ScreenDates::relative(now.addSecs(-row.secondsAgo), now, english),
            QString::fromUtf8(row.text));
    }
    EXPECT_EQ(ScreenDates::relative(now.addSecs(-300), now, QLocale(QLocale::German)),
        QStringLiteral("vor 5 Minuten"));
    // The C locale's messages are English, and so are its plurals.
    EXPECT_EQ(
        ScreenDates::relative(now.addSecs(-1), now, QLocale::c()), QStringLiteral("1 second ago"));
    EXPECT_EQ(
        ScreenDates::relative(now.addSecs(-2), now, QLocale::c()), QStringLiteral("2 seconds ago"));
}

// A page whose controls were built in another order than they stand: the lower button first.
class FieldPage : public NavigationPage {
public:
    FieldPage()
    {
        setWindowTitle(QStringLiteral("Vault Access"));
        lower = new QPushButton(QStringLiteral("Lower"), this);
        lower->setObjectName(QStringLiteral("lower"));
        lower->setAutoDefault(false);
        auto* section = new FormSection(QStringLiteral("Invite"));
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        action = new QPushButton(QStringLiteral("Create"));
        action->setObjectName(QStringLiteral("action"));
        action->setAutoDefault(false);
        connect(action, &QPushButton::clicked, this, [this] { ++created; });
        section->addRow(field);
        section->addRow(action);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(section);
        layout->addWidget(lower);
    }
    QPushButton* lower = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* action = nullptr;
    int created = 0;
};

TEST(NavigationStackTest, ItsScreensKeysGoBackPressAndWalkInTheOrderTheyStand)
{
    auto* root = new CounterPage(QStringLiteral("Backup & Sync"));
    NavigationStack stack(root);
    stack.resize(500, 400);
    stack.show();
    auto* page = new FieldPage;
    stack.push([page] { return page; });
    QTest::qWait(20);

    // Tab: from the field the screen starts on, down the screen, then the bar, then round again.
    QStringList walked { stack.focusWidget()->objectName() };
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(stack.focusWidget(), Qt::Key_Tab);
        walked << stack.focusWidget()->objectName();
    }
    EXPECT_EQ(walked,
        (QStringList { QStringLiteral("field"), QStringLiteral("action"), QStringLiteral("lower"),
            QStringLiteral("backButton"), QStringLiteral("field") }));

    // Return in a field presses its section's button, only while it is enabled.
    page->field->setFocus();
    page->action->setEnabled(false);
    QTest::keyClick(page->field, Qt::Key_Return);
    EXPECT_EQ(page->created, 0);
    page->action->setEnabled(true);
    QTest::keyClick(page->field, Qt::Key_Return);
    EXPECT_EQ(page->created, 1);
    // Return on a focused button presses it.
    page->action->setFocus();
    QTest::keyClick(page->action, Qt::Key_Return);
    EXPECT_EQ(page->created, 2);

    // Escape goes back one screen; at the first one it is left to the window.
    QTest::keyClick(page->field, Qt::Key_Escape);
    EXPECT_EQ(stack.depth(), 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&stack, &escape);
    EXPECT_FALSE(escape.isAccepted());
}

// A screen as the kit's screens are: a field and its button in one section, a section that an
// action reveals, a control below; while a busy flag is set, the form is disabled, which makes Qt
// take the focus off whatever had it.
class ActingPage : public NavigationPage {
public:
    explicit ActingPage(ScreenActions::BusyFlag flag)
        : actions(new ScreenActions(this, flag))
    {
        setWindowTitle(QStringLiteral("Vault Access"));
        content = new QWidget;
        auto* section = new FormSection(QStringLiteral("Invite"));
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        act = new QPushButton(QStringLiteral("Create Invitation"));
        act->setObjectName(QStringLiteral("act"));
        section->addRow(field);
        section->addRow(act);
        revealed = new FormSection(QStringLiteral("Invitation ready"));
        auto* copy = new QPushButton(QStringLiteral("Copy Invitation Link"));
        copy->setObjectName(QStringLiteral("copy"));
        revealed->addRow(copy);
        revealed->hide();
        below = new QPushButton(QStringLiteral("Invite My Other Device"));
        below->setObjectName(QStringLiteral("below"));
        auto* column = new QVBoxLayout(content);
        column->addWidget(section);
        column->addWidget(revealed);
        column->addWidget(below);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(content);
        connect(actions, &ScreenActions::changed, this,
            [this] { content->setEnabled(!actions->isBusy()); });
    }
    ScreenActions* actions;
    QWidget* content = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* act = nullptr;
    FormSection* revealed = nullptr;
    QPushButton* below = nullptr;
};

QString focusName(const QWidget* window)
{
    const QWidget* focus = window->focusWidget();
    return focus ? focus->objectName() : QStringLiteral("nowhere");
}

// The stack as a sheet hosts it: the sheet shown (at that size, where one is given) and asked to
// become the active window.
NavigationStack* showInSheet(QDialog& sheet, NavigationPage* root, QSize size = {})
{
    auto* stack = new NavigationStack(root, &sheet);
    (new QVBoxLayout(&sheet))->addWidget(stack);
    if (size.isValid()) {
        sheet.resize(size);
    }
    sheet.show();
    sheet.activateWindow();
    return stack;
}

TEST(ScreenActionsTest, TheFocusStaysOnTheActingControlOrMovesToWhatTheActionRevealed)
{
    enum class Reveal { nothing, fieldOnFailure, sectionOnSuccess };
    const struct {
        const char* what;
        ScreenActions::BusyFlag flag;
        Ending ending;
        Reveal reveal;
        // What happens while the action runs, once it started.
        bool hideActing;
        bool userMovesOn;
        const char* focus;
    } cases[] = {
        { "a success keeps the acting control", ScreenActions::BusyFlag::kept, Ending::success,
            Reveal::nothing, false, false, "act" },
        { "a failure reveals the field in error", ScreenActions::BusyFlag::kept, Ending::vaultError,
            Reveal::fieldOnFailure, false, false, "field" },
        { "a failure without a field keeps the acting control", ScreenActions::BusyFlag::kept,
            Ending::otherError, Reveal::nothing, false, false, "act" },
        { "a cancellation keeps the acting control", ScreenActions::BusyFlag::kept,
            Ending::cancellation, Reveal::nothing, false, false, "act" },
        { "a success reveals a new control", ScreenActions::BusyFlag::kept, Ending::success,
            Reveal::sectionOnSuccess, false, false, "copy" },
        { "without a busy flag, a revealed control after Qt moved the focus on",
            ScreenActions::BusyFlag::none, Ending::success, Reveal::sectionOnSuccess, true, false,
            "copy" },
        { "without anything revealed, the first control after the acting one went",
            ScreenActions::BusyFlag::kept, Ending::success, Reveal::nothing, true, false, "field" },
        { "the user's own move stands", ScreenActions::BusyFlag::none, Ending::success,
            Reveal::sectionOnSuccess, false, true, "below" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto* root = new CounterPage(QStringLiteral("Backup & Sync"));
        QDialog sheet;
        NavigationStack* stack = showInSheet(sheet, root, QSize(500, 500));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        auto* page = new ActingPage(row.flag);
        stack->push([page] { return page; });
        page->act->setFocus();

        CallGate gate;
        gate.close();
        int finished = 0;
        const ScreenActions::Revealed revealed = row.reveal == Reveal::fieldOnFailure
            ? ScreenActions::revealing(nullptr, page->field)
            : row.reveal == Reveal::sectionOnSuccess ? ScreenActions::revealing(page->revealed)
                                                     : ScreenActions::Revealed();
        page->actions->run([&] { return gatedAction(&gate, &finished, row.ending); },
            [page] { page->revealed->show(); }, revealed);
        if (row.flag == ScreenActions::BusyFlag::kept) {
            // The disabled form let go of the focus: this is what the action has to mend.
            EXPECT_EQ(focusName(&sheet), QStringLiteral("nowhere"));
        }
        if (row.hideActing) {
            page->act->hide();
        }
        if (row.userMovesOn) {
            page->below->setFocus(Qt::TabFocusReason);
        }
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(focusName(&sheet), QString::fromLatin1(row.focus));
        EXPECT_TRUE(sheet.isVisible());
    }
}

TEST(NavigationStackTest, EscapeWithTheFocusNowhereGoesBackOneScreenAndLeavesTheSheetOpen)
{
    auto* root = new CounterPage(QStringLiteral("Backup & Sync"));
    QDialog sheet;
    NavigationStack* stack = showInSheet(sheet, root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    stack->push([] { return new FieldPage; });
    stack->push([] { return new FieldPage; });
    for (const int depth : { 2, 1 }) {
        QWidget* focus = sheet.focusWidget();
        ASSERT_NE(focus, nullptr);
        focus->clearFocus();
        ASSERT_EQ(QApplication::focusWidget(), nullptr);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(stack->depth(), depth);
        EXPECT_TRUE(sheet.isVisible());
    }
    // At the root it is the sheet's.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

// A page of buttons only, built bottom first; with a section that shows up once it loaded.
class ButtonPage : public NavigationPage {
public:
    ButtonPage()
    {
        auto* lower = new QPushButton(QStringLiteral("Lower"), this);
        lower->setObjectName(QStringLiteral("lower"));
        auto* upper = new QPushButton(QStringLiteral("Upper"), this);
        upper->setObjectName(QStringLiteral("upper"));
        loaded = new FormSection(QStringLiteral("Invite"));
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("loadedField"));
        loaded->addRow(field);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(upper);
        layout->addWidget(loaded);
        layout->addWidget(lower);
    }
    FormSection* loaded = nullptr;
};

TEST(NavigationStackTest, APushedScreenStartsOnItsFirstFieldElseItsFirstControl)
{
    auto* root = new CounterPage(QStringLiteral("Backup & Sync"));
    auto* link = new NavigationLink(
        QIcon(), QStringLiteral("Manage Vault Access"), [] { return new FieldPage; }, root);
    link->setObjectName(QStringLiteral("link"));
    (new QVBoxLayout(root))->addWidget(link);
    NavigationStack stack(root);
    stack.resize(500, 400);
    stack.show();

    // The field, although a button stands above it.
    link->setFocus();
    link->click();
    EXPECT_EQ(focusName(&stack), QStringLiteral("field"));
    // Back on the link that opened it.
    stack.pop();
    EXPECT_EQ(focusName(&stack), QStringLiteral("link"));

    stack.push([] {
        auto* page = new ButtonPage;
        page->loaded->hide();
        return page;
    });
    EXPECT_EQ(focusName(&stack), QStringLiteral("upper"));
    stack.pop();

    // Nothing to focus until it loaded: the first control that appears takes the focus...
    auto* loading = new CounterPage(QStringLiteral("Vault Access"));
    auto* later = new FormSection(QStringLiteral("Invite"));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("loadedField"));
    later->addRow(field);
    later->hide();
    (new QVBoxLayout(loading))->addWidget(later);
    stack.push([loading] { return loading; });
    later->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusName(&stack) == QLatin1String("loadedField"); }));
    stack.pop();

    // ...unless something else took it meanwhile.
    auto* taken = new ButtonPage;
    taken->loaded->hide();
    for (QPushButton* button : taken->findChildren<QPushButton*>()) {
        button->hide();
    }
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    taken->addToolbarItem(refresh, NavigationPage::Placement::confirmation);
    stack.push([taken] { return taken; });
    refresh->setFocus();
    taken->loaded->show();
    QTest::qWait(200);
    EXPECT_EQ(focusName(&stack), QStringLiteral("refresh"));
}

// Counts the timer and queued-call events that reach the object or anything inside it.
class WakeUps : public QObject {
public:
    explicit WakeUps(const QObject* watched)
        : m_watched(watched)
    {
        qApp->installEventFilter(this);
    }
    ~WakeUps() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall) {
            for (const QObject* object = receiver; object != nullptr; object = object->parent()) {
                if (object == m_watched) {
                    ++count;
                    break;
                }
            }
        }
        return false;
    }

    int count = 0;

private:
    const QObject* m_watched;
};

TEST(NavigationStackTest, AScreenWithoutAControlYetWaitsForOneOnEventsWithNoTimerRunning)
{
    auto* root = new CounterPage(QStringLiteral("Backup & Sync"));
    NavigationStack stack(root);
    stack.resize(500, 400);
    stack.show();
    QApplication::setActiveWindow(&stack);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));

    auto* loading = new NavigationPage;
    loading->setWindowTitle(QStringLiteral("Vault Access"));
    auto* later = new FormSection(QStringLiteral("Invite"));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("loadedField"));
    field->setEnabled(false);
    later->addRow(field);
    later->hide();
    (new QVBoxLayout(loading))->addWidget(later);
    stack.push([loading] { return loading; });
    // Meanwhile a control of the bar holds the focus, never the stack itself.
    EXPECT_EQ(focusName(&stack), QStringLiteral("backButton"));

    // Idle: nothing wakes the stack up.
    QCoreApplication::processEvents();
    const WakeUps wakeUps(&stack);
    QTest::qWait(300);
    EXPECT_EQ(wakeUps.count, 0);

    // Shown but disabled, the field is no control yet; enabled, it takes the focus.
    later->show();
    QTest::qWait(50);
    EXPECT_EQ(focusName(&stack), QStringLiteral("backButton"));
    field->setEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusName(&stack) == QLatin1String("loadedField"); }));
}

TEST(NavigationStackTest, TheFocusNeverStaysNowhereOrOnAContainer)
{
    // A sheet opens on its first control.
    auto* root = new NavigationPage;
    root->setWindowTitle(QStringLiteral("Backup & Sync"));
    auto* upper = new QPushButton(QStringLiteral("Sync Now"));
    upper->setObjectName(QStringLiteral("upper"));
    auto* link = new NavigationLink(
        QIcon(), QStringLiteral("Join an iCloud Vault"), [] { return new FieldPage; });
    link->setObjectName(QStringLiteral("link"));
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->addWidget(upper);
    rootLayout->addWidget(link);
    QDialog sheet;
    NavigationStack* stack = showInSheet(sheet, root, QSize(500, 400));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_EQ(focusName(&sheet), QStringLiteral("upper"));

    // Back from a screen whose link went meanwhile: on the first control below.
    link->setFocus();
    link->click();
    ASSERT_EQ(stack->depth(), 2);
    link->hide();
    stack->pop();
    EXPECT_EQ(focusName(&sheet), QStringLiteral("upper"));

    // A control removed while it had the focus: the screen's first control takes it.
    auto* doomed = new QPushButton(QStringLiteral("Continue with Google"));
    doomed->setObjectName(QStringLiteral("doomed"));
    rootLayout->addWidget(doomed);
    doomed->setFocus();
    delete doomed;
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusName(&sheet) == QLatin1String("upper"); }));

    // Removed while the window was in the background (a sign-in in the browser): the focus is on
    // a control again when the window comes back.
    auto* gone = new QPushButton(QStringLiteral("Cancel"));
    gone->setObjectName(QStringLiteral("gone"));
    rootLayout->addWidget(gone);
    gone->setFocus();
    QWidget browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    delete gone;
    QCoreApplication::processEvents();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusName(&sheet) == QLatin1String("upper"); }));
}

TEST(NavigationStackTest, AClickOnATextKeepsTheFocusOffTheButtonsAndTabGoesOnFromIt)
{
    // A form of a button, a selectable value and a plain text, and buttons below them.
    auto* root = new NavigationPage;
    root->setWindowTitle(QStringLiteral("Backup & Sync"));
    int synced = 0;
    auto* sync = new QPushButton(QStringLiteral("Sync Now"));
    sync->setObjectName(QStringLiteral("sync"));
    QObject::connect(sync, &QPushButton::clicked, [&synced] { ++synced; });
    auto* section = new FormSection(QStringLiteral("Storage"));
    section->addRow(sync);
    const FormSection::ValueRow vault = section->addValueRow(QStringLiteral("Vault"));
    vault.value->setObjectName(QStringLiteral("vault"));
    vault.value->setFullText(QStringLiteral("Personal"));
    auto* next = new QPushButton(QStringLiteral("Show Recovery Key"));
    next->setObjectName(QStringLiteral("next"));
    section->addRow(next);
    auto* last = new QPushButton(QStringLiteral("Sign Out"));
    last->setObjectName(QStringLiteral("last"));
    section->addRow(last);
    auto* form = new Form;
    form->addSection(section);
    (new QVBoxLayout(root))->addWidget(form);
    QDialog sheet;
    showInSheet(sheet, root, QSize(500, 400));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    const auto settle = [] {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };

    // A plain text takes nothing: the focus stays on the control it was on.
    last->setFocus(Qt::TabFocusReason);
    QLabel* plain = nullptr;
    for (QLabel* label : section->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Vault")) {
            plain = label;
        }
    }
    ASSERT_NE(plain, nullptr);
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
    settle();
    EXPECT_EQ(focusName(&sheet), QStringLiteral("last"));

    // The value takes it, and shows what the mouse selected, so that Ctrl+C reaches it; Return
    // presses nothing.
    const QRect text = vault.value->contentsRect();
    QTest::mousePress(vault.value, Qt::LeftButton, {}, text.topLeft() + QPoint(1, 1));
    QTest::mouseMove(vault.value, QPoint(text.right() + 40, text.center().y()));
    QTest::mouseRelease(
        vault.value, Qt::LeftButton, {}, QPoint(text.right() + 40, text.center().y()));
    settle();
    EXPECT_EQ(focusName(&sheet), QStringLiteral("vault"));
    EXPECT_EQ(vault.value->selectedText(), QStringLiteral("Personal"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(synced, 0);
    EXPECT_EQ(focusName(&sheet), QStringLiteral("vault"));

    // Tab goes on from where the text stands, Shift+Tab back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusName(&sheet), QStringLiteral("next"));
    vault.value->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(&sheet), QStringLiteral("sync"));

    // Gone with its part of the screen, the text hands the focus to the first control.
    vault.value->setFocus(Qt::MouseFocusReason);
    vault.row->hide();
    settle();
    EXPECT_EQ(focusName(&sheet), QStringLiteral("sync"));
}

TEST(FormKeysTest, ReturnOnAPickerRunsTheActionOfItsSectionAsItsFieldDoes)
{
    FormSection section(QStringLiteral("Invite"));
    auto* field = new QLineEdit;
    auto* picker = new QComboBox;
    picker->addItems({ QStringLiteral("Reader"), QStringLiteral("Editor") });
    auto* create = new QPushButton(QStringLiteral("Create Invitation"));
    int created = 0;
    QObject::connect(create, &QPushButton::clicked, [&] { ++created; });
    section.addRow(field);
    section.addLabelledRow(QStringLiteral("Access"), picker);
    section.addRow(create);
    FormKeys::install(&section);
    section.show();
    picker->setFocus();

    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(picker->currentIndex(), 0);
    // Only while the action can run.
    create->setEnabled(false);
    QTest::keyClick(picker, Qt::Key_Enter);
    EXPECT_EQ(created, 1);
}

// A form taller than its window: sections of buttons, a field at the bottom, an error line.
class TallForm : public QWidget {
public:
    TallForm()
    {
        form = new Form(this);
        for (int index = 0; index < 8; ++index) {
            auto* section = form->addSection(new FormSection(QStringLiteral("Section")));
            section->addRow(new QPushButton(QStringLiteral("Button %1").arg(index)));
        }
        revealed = form->addSection(new FormSection(QStringLiteral("Restore")));
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("bottomField"));
        revealed->addRow(field);
        revealed->addRow(new QPushButton(QStringLiteral("Restore Codes")));
        revealed->hide();
        error = ScreenRows::errorLine();
        form->addStatusRow(error);
        (new QVBoxLayout(this))->addWidget(form);
        top = findChild<QPushButton*>();
    }

    // All of the widget inside the window and, when it scrolls with the form, inside the form's
    // visible part.
    bool inView(const QWidget* widget) const
    {
        if (!widget->isVisible()
            || !rect().contains(QRect(widget->mapTo(this, QPoint(0, 0)), widget->size()))) {
            return false;
        }
        const QWidget* viewport = form->viewport();
        const QWidget* status = form->statusRows();
        if (!viewport->isAncestorOf(widget) || status->isAncestorOf(widget)) {
            return true;
        }
        // Within the view, and not under the status rows held over its end.
        const QRect place(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        return viewport->rect().contains(place)
            && !(status->isVisible() && status->geometry().intersects(place));
    }

    Form* form = nullptr;
    FormSection* revealed = nullptr;
    QLineEdit* field = nullptr;
    QLabel* error = nullptr;
    QPushButton* top = nullptr;
};

TEST(FormTest, WhatIsRevealedFocusedOrShownStandsInView)
{
    TallForm window;
    window.resize(400, 260);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.top->setFocus();
    QTest::qWait(30);

    // A step reveals a form below: its field takes the focus and the form scrolls to it.
    window.revealed->show();
    ScreenFocus::reveal(window.revealed);
    EXPECT_EQ(QApplication::focusWidget(), window.field);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.inView(window.revealed); }));

    // The focus moved by a program step, not by Tab within the form: scrolled to all the same.
    window.top->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.inView(window.top); }));
    window.field->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.inView(window.field); }));

    // An error shows in view beside the field it is about, wherever the form was scrolled.
    ScreenRows::setError(window.error, QStringLiteral("Enter the full recovery key."));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.inView(window.error) && window.inView(window.field); }));
    window.top->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.inView(window.top); }));
    EXPECT_TRUE(window.inView(window.error));
    // Enabled while the rest of the form waits.
    window.form->content()->setEnabled(false);
    EXPECT_TRUE(window.error->isEnabled());
}

TEST(NavigationStackTest, ALongTitleIsElidedWithTheWholeInItsTooltip)
{
    auto* root = new CounterPage(QString(200, QLatin1Char('W')));
    NavigationStack stack(root);
    stack.resize(455, 370);
    stack.show();
    stack.push([] { return new CounterPage(QString(200, QLatin1Char('V'))); });
    QTest::qWait(20);
    auto* title = stack.findChild<ElidedLabel*>(QStringLiteral("navigationTitle"));
    EXPECT_EQ(title->text(), QString(200, QLatin1Char('V')));
    EXPECT_EQ(title->toolTip(), QString(200, QLatin1Char('V')));
    auto* back = stack.findChild<QToolButton*>(QStringLiteral("backButton"));
    EXPECT_EQ(back->toolTip(), QString(200, QLatin1Char('W')));
    EXPECT_LE(back->width() + title->width(), stack.width());
}

TEST(ScreenColoursTest, SecondaryAndErrorTextKeepTheirContrastInLightAndDarkThemes)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    for (const QPalette& palette : { QGuiApplication::palette(), dark }) {
        for (const QPalette::ColorRole background :
            { QPalette::Window, QPalette::Base, QPalette::Button }) {
            const QColor behind = palette.color(QPalette::Active, background);
            EXPECT_GE(ScreenColours::contrast(ScreenColours::errorText(palette), behind), 4.5);
            if (background != QPalette::Button) {
                EXPECT_GE(
                    ScreenColours::contrast(ScreenColours::secondaryText(palette), behind), 4.5);
            }
        }
        // Secondary text stays softer than the text itself.
        EXPECT_NE(ScreenColours::secondaryText(palette),
            palette.color(QPalette::Active, QPalette::WindowText));
    }
    EXPECT_NEAR(ScreenColours::contrast(Qt::black, Qt::white), 21.0, 0.01);
}

TEST(WrappingLabelTest, ALongRunBreaksWhileWhatIsCopiedIsAsWritten)
{
    const QString name
        = QStringLiteral("\u2068") + QString(60, QLatin1Char('a')) + QStringLiteral("\u2069");
    WrappingLabel label;
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setFullText(name);
    EXPECT_NE(label.text(), name);
    EXPECT_EQ(label.toolTip(), name);
    EXPECT_EQ(label.fullText(), name);
    label.setSelection(0, int(label.text().size()));
    label.setFocus();
    QTest::keySequence(&label, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(60, QLatin1Char('a')));
    // Short text is shown as it is, without a tooltip.
    label.setFullText(QStringLiteral("Personal"));
    EXPECT_EQ(label.text(), QStringLiteral("Personal"));
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(WrappingLabelTest, ANameShowsOnOneLineWhileWhatIsCopiedOfItKeepsItsLineBreaks)
{
    // Broken for wrapping too: a run of 30 letters.
    const QString run(30, QLatin1Char('a'));
    const QString line = QStringLiteral("Bank of the ") + run + QStringLiteral(" North");
    const QString breaks[] = { QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
        QStringLiteral("\v"), QStringLiteral("\f"), QStringLiteral("\u0085"),
        QStringLiteral("\u2028"), QStringLiteral("\u2029") };
    for (const QString& lineBreak : breaks) {
        SCOPED_TRACE(int(lineBreak.front().unicode()));
        const QString name = QStringLiteral("Bank of") + lineBreak + QStringLiteral("the ") + run
            + lineBreak + QStringLiteral("North");
        WrappingLabel label;
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setName(name);
        EXPECT_EQ(WrappingLabel::asWritten(label.text()), line);
        EXPECT_EQ(label.accessibleName(), line);
        label.setFocus();
        const QString shown = label.text();
        struct Part {
            int from;
            int to;
            QString copied;
        };
        // The whole name, a part across each break, and a part between them.
        const Part parts[] = { { 0, int(shown.size()), name },
            { int(shown.indexOf(QStringLiteral("of"))),
                int(shown.indexOf(QStringLiteral("the"))) + 3,
                QStringLiteral("of") + lineBreak + QStringLiteral("the") },
            { int(shown.lastIndexOf(QLatin1Char('a'))),
                int(shown.indexOf(QStringLiteral("No"))) + 2,
                QStringLiteral("a") + lineBreak + QStringLiteral("No") },
            { int(shown.indexOf(QStringLiteral("the"))),
                int(shown.indexOf(QStringLiteral("the"))) + 3, QStringLiteral("the") } };
        for (const Part& part : parts) {
            SCOPED_TRACE(part.copied.toStdString());
            label.setSelection(part.from, part.to - part.from);
            QTest::keySequence(&label, QKeySequence::Copy);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), part.copied);
        }
    }
    // Any other text goes out as shown.
    WrappingLabel label;
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setName(QStringLiteral("Bank of\nthe North"));
    label.setFullText(QStringLiteral("Bank of the South"));
    label.setSelection(0, int(label.text().size()));
    QTest::keySequence(&label, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Bank of the South"));
}

} // namespace
} // namespace tallykeep
