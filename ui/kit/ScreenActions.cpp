// ScreenActions: the task of one action, reported through FailureReport; the focus of the screen
// watched while it runs and placed when it ends.
#include "kit/ScreenActions.h"

#include <QApplication>
#include <QList>
#include <QWidget>
#include <exception>
#include <utility>

#include "common/FailureReport.h"
#include "kit/NavigationPage.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenFocus.h"
#include "kit/ScreenTasks.h"

namespace tallykeep {
namespace {

QCoro::Task<void> finished()
{
    co_return;
}

bool canHoldFocus(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled();
}

// The screen whose focus an action keeps: the page the object sits in (a section such as the
// sign-in one may go with its action), else the widget itself.
QWidget* focusScope(QObject* owner)
{
    auto* widget = qobject_cast<QWidget*>(owner);
    for (QWidget* ancestor = widget; ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (auto* page = qobject_cast<NavigationPage*>(ancestor)) {
            return page;
        }
    }
    return widget;
}

// Where the focus was when an action started, and whether Qt alone moved it on since: it does so
// off a control that was hidden or disabled, to the next one or to nowhere. The navigation stack
// leaves the focus to it while it lives; should it go unplaced (its screen gone with the action),
// the stack is asked to see to the focus.
class ActionFocus final : public QObject {
public:
    ActionFocus(QWidget* screen, QObject* parent)
        : QObject(parent)
        , m_screen(screen)
        , m_acting(screen->window()->focusWidget())
        , m_stack(NavigationStack::of(screen))
    {
        setObjectName(QLatin1String(NavigationStack::actionFocusName));
        connect(qApp, &QApplication::focusChanged, this, &ActionFocus::moved);
    }

    ~ActionFocus() override
    {
        // Gone with its screen as the stack is destroyed, the stack is no longer one: only a
        // whole stack is asked (qobject_cast sees what is left of the object).
        if (auto* stack = qobject_cast<NavigationStack*>(m_stack.data()); !m_placed && stack) {
            stack->keepFocus();
        }
    }

    void place(QWidget* revealed)
    {
        m_placed = true;
        // No longer running: the stack may see to the focus again.
        setObjectName(QString());
        if (!m_screen || !m_screen->isVisible()) {
            return;
        }
        QWidget* window = m_screen->window();
        QWidget* focus = window->focusWidget();
        const bool onScreen
            = focus != nullptr && (focus == m_screen || m_screen->isAncestorOf(focus));
        const bool nowhere = focus == nullptr || focus == window || !canHoldFocus(focus);
        if (!(nowhere || !onScreen || m_displaced || focus == m_acting)) {
            // The user took it to another control of the screen meanwhile.
            ScreenFocus::bringIntoView(focus);
            return;
        }
        QWidget* revealedControl = ScreenFocus::firstControl(revealed);
        QWidget* target = nullptr;
        for (QWidget* candidate : { revealedControl, m_acting.data() }) {
            if (candidate != nullptr && candidate->window() == window && canHoldFocus(candidate)) {
                target = candidate;
                break;
            }
        }
        if (target == nullptr) {
            if (!nowhere && onScreen) {
                // Qt moved it to another control of the screen: as good a place as any.
                ScreenFocus::bringIntoView(focus);
                return;
            }
            target = ScreenFocus::firstControl(m_screen);
        }
        if (target == nullptr) {
            // No control on the screen now: the stack places the focus once one shows.
            if (auto* stack = qobject_cast<NavigationStack*>(m_stack.data())) {
                stack->keepFocus();
            }
            return;
        }
        if (target != focus) {
            target->setFocus(Qt::OtherFocusReason);
        }
        ScreenFocus::bringIntoView(target == revealedControl ? revealed : target);
    }

private:
    void moved(QWidget* old, QWidget* now)
    {
        // Moves to nowhere are seen at the end; moves between windows are the desktop's.
        if (!m_screen || now == nullptr || now->window() != m_screen->window()
            || (old != nullptr && old->window() != now->window())) {
            return;
        }
        m_displaced = old != nullptr && !canHoldFocus(old);
    }

    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_acting;
    // A widget, not a NavigationStack: a pointer of that type would be cast while the stack is
    // being destroyed.
    QPointer<QWidget> m_stack;
    bool m_displaced = false;
    bool m_placed = false;
};

QCoro::Task<void> failed(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return;
}

// The action's task; an action that throws before it returns one fails the same way.
QCoro::Task<void> started(const ScreenActions::Action& action)
{
    try {
        return action();
    } catch (...) {
        return failed(std::current_exception());
    }
}

} // namespace

ScreenActions::ScreenActions(QObject* screen, BusyFlag busyFlag)
    : QObject(screen)
    , m_busyFlag(busyFlag)
{
}

void ScreenActions::run(const Action& action, Continuation onSuccess, Revealed revealed)
{
    // The screen's own loading holds every action back, whatever the form shows meanwhile, and
    // says so: the action may have come from a dialog confirmed while the form was still enabled.
    if (m_loading) {
        setError(m_loadingRefusal);
        return;
    }
    if (m_busyFlag == BusyFlag::kept && m_busy) {
        return;
    }
    // Before the screen redraws for the busy flag: that may take the focus off the control.
    QWidget* screen = focusScope(parent());
    const QPointer<QObject> focus(screen ? new ActionFocus(screen, this) : nullptr);
    if (m_busyFlag == BusyFlag::kept) {
        setBusy(true);
    }
    setError(std::nullopt);
    // The action starts here, before its task is handed on: it runs until it first waits.
    ScreenTasks::launch(perform(QPointer<ScreenActions>(this), started(action),
        std::move(onSuccess), focus, std::move(revealed)));
}

ScreenActions::Revealed ScreenActions::revealing(QWidget* onSuccess, QWidget* onFailure)
{
    return [success = QPointer<QWidget>(onSuccess), failure = QPointer<QWidget>(onFailure)](
               bool succeeded) -> QWidget* { return succeeded ? success : failure; };
}

void ScreenActions::runNow(
    const std::function<void()>& action, Continuation onSuccess, Revealed revealed)
{
    run(
        [action] {
            action();
            return finished();
        },
        std::move(onSuccess), std::move(revealed));
}

QCoro::Task<void> ScreenActions::perform(QPointer<ScreenActions> self, QCoro::Task<void> action,
    Continuation onSuccess, QPointer<QObject> focus, Revealed revealed)
{
    const QPointer<QObject> context(self.data());
    // Named first: g++ 12 destroys a lambda given to a by-value std::function inside a co_await
    // twice (docs/architecture.md).
    const FailureReport::Show show = [self](const QString& message) {
        if (self) {
            self->setError(message);
        }
    };
    QCoro::Task<bool> reported = FailureReport::await(std::move(action), context, show);
    const bool succeeded = co_await reported;
    if (!self) {
        co_return;
    }
    if (succeeded && onSuccess) {
        onSuccess();
    }
    if (self && self->m_busyFlag == BusyFlag::kept) {
        self->setBusy(false);
    }
    // The screen has redrawn for the outcome: what it revealed is there to be focused.
    if (self && focus) {
        static_cast<ActionFocus*>(focus.data())->place(revealed ? revealed(succeeded) : nullptr);
    }
    if (focus) {
        // Not a moment longer watching the focus than the action runs.
        focus->deleteLater();
    }
}

ScreenActions::Action ScreenActions::thenReload(QPointer<QObject> screen,
    std::function<QCoro::Task<void>()> operation, std::function<void()> apply,
    std::function<QCoro::Task<void>()> reload)
{
    return [screen, operation, apply, reload] {
        return reloading(screen, operation(), apply, reload);
    };
}

QCoro::Task<void> ScreenActions::reloading(QPointer<QObject> screen, QCoro::Task<void> operation,
    std::function<void()> apply, std::function<QCoro::Task<void>()> reload)
{
    co_await std::move(operation);
    if (!screen) {
        co_return;
    }
    apply();
    QCoro::Task<void> listLoaded = reloaded(screen, reload);
    co_await std::move(listLoaded);
}

QCoro::Task<void> ScreenActions::reloaded(
    QPointer<QObject> screen, std::function<QCoro::Task<void>()> reload)
{
    if (!screen) {
        co_return;
    }
    // Named first: a temporary of the co_await expression would be destroyed twice (g++ 12).
    QCoro::Task<void> loading = reload();
    co_await std::move(loading);
}

void ScreenActions::setError(std::optional<QString> message)
{
    if (m_error != message) {
        m_error = std::move(message);
        emit changed();
    }
}

int ScreenActions::startLoading(const QString& refusal)
{
    m_loadingRefusal = refusal;
    if (!m_loading) {
        m_loading = true;
        emit changed();
    }
    return ++m_newestLoad;
}

bool ScreenActions::endLoading(int load)
{
    if (load != m_newestLoad) {
        return false;
    }
    m_loading = false;
    if (m_error == m_loadingRefusal) {
        // Said of a loading that is over.
        m_error.reset();
    }
    emit changed();
    return true;
}

void ScreenActions::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit changed();
    }
}

} // namespace tallykeep
