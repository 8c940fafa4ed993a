// The screen kit every backup, sharing and access screen is built on: the action wrapper with and
// without a busy flag, the keyed appearance task, change handlers that skip the first show,
// dialogs bound to an optional field, and the navigation stack that builds pushed screens anew.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "CallGate.h"
#include "errors/VaultError.h"
#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "kit/ChangeHandler.h"
#include "kit/NavigationLink.h"
#include "kit/NavigationPage.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenDates.h"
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
}

} // namespace
} // namespace tallykeep
