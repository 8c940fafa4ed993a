// ScreenActions: the action wrapper of a screen. Every action that changes a vault or talks to a
// service runs through it: the screen's error text is cleared, the action runs as a task on the
// main thread, a cancellation ends it silently and any other failure leaves its message as the
// screen's error. A screen may keep a busy flag: a call while it is set is dropped, and the flag
// is set until the action ends. The task outlives the screen when it must, but it reaches the
// screen only through this object, a child of the screen: once the screen is gone it writes
// nothing.
//
// It also decides where the keyboard focus goes once an action ended, succeeded or not: to the
// first control of what the action revealed when the screen names one (ScreenFocus::reveal, which
// brings it into view), else back to the control that had the focus when the action started, and
// never nowhere. Meanwhile a screen may disable or hide that control, and Qt then moves the focus
// off it or clears it; the focus is placed only when it went nowhere, off the screen or was moved
// on by Qt alone, never when the user took it to another control of the screen. The control it
// ends on is brought into view.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace tallykeep {

class ScreenActions : public QObject {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<void>()>;
    // Runs after a successful action, and only while the screen exists.
    using Continuation = std::function<void()>;
    // What the action revealed (the field in error, the section of a result), asked once the
    // action ended and the screen redrew: its first control takes the focus. Null, or something
    // without a control, keeps the focus on the control that acted.
    using Revealed = std::function<QWidget*(bool succeeded)>;

    enum class BusyFlag { none, kept };

    explicit ScreenActions(QObject* screen, BusyFlag busyFlag = BusyFlag::none);

    // Returns once the action first waits (or ended). Without a busy flag a second call starts
    // a second task.
    void run(const Action& action, Continuation onSuccess = {}, Revealed revealed = {});
    // The same for an action that does not wait: it ends before the call returns.
    void runNow(
        const std::function<void()>& action, Continuation onSuccess = {}, Revealed revealed = {});

    // What most screens reveal: after a success the first control of what it showed (a section,
    // or a control itself), after a failure the field it is about; either may be null.
    static Revealed revealing(QWidget* onSuccess, QWidget* onFailure = nullptr);

    // An action runs, or the screen's own loading holds the actions back.
    bool isBusy() const noexcept { return m_busy || m_loading; }
    // The screen's own loading (a list shown as the screen appears): while it runs, actions are
    // refused whatever state the form is in, each with the refusal as the screen's error, so that
    // one that reached the wrapper past the form (a dialog confirmed) is never dropped without a
    // word. A screen shown again starts a new load while the last one may still run: the loads are
    // numbered, and only the newest one's end lets the actions run again. Returns the load's
    // number.
    int startLoading(const QString& refusal);
    // True when the load was the newest one, whose outcome is the screen's to show; an older one
    // changes nothing. The refusal leaves the error line with the loading it was about.
    bool endLoading(int load);
    const std::optional<QString>& error() const noexcept { return m_error; }
    // For the screen's own resets of the error line.
    void setError(std::optional<QString> message);

    // The action of a screen that lists remote state: the operation, then what it changes on the
    // screen, then the list loaded again. The operation starts when the action runs; what follows
    // runs only while the screen exists, and a failure of any step is the action's failure.
    static Action thenReload(QPointer<QObject> screen, std::function<QCoro::Task<void>()> operation,
        std::function<void()> apply, std::function<QCoro::Task<void>()> reload);
    // The same for an operation with a result, which apply receives.
    template <class Result>
    static Action thenReload(QPointer<QObject> screen,
        std::function<QCoro::Task<Result>()> operation, std::function<void(Result)> apply,
        std::function<QCoro::Task<void>()> reload)
    {
        return [screen, operation, apply, reload] {
            return reloadingWith<Result>(screen, operation(), apply, reload);
        };
    }

signals:
    // The error or the busy flag changed.
    void changed();

private:
    template <class Result>
    static QCoro::Task<void> reloadingWith(QPointer<QObject> screen, QCoro::Task<Result> operation,
        std::function<void(Result)> apply, std::function<QCoro::Task<void>()> reload)
    {
        Result result = co_await std::move(operation);
        if (!screen) {
            co_return;
        }
        apply(std::move(result));
        QCoro::Task<void> listLoaded = reloaded(screen, reload);
        co_await std::move(listLoaded);
    }
    static QCoro::Task<void> reloading(QPointer<QObject> screen, QCoro::Task<void> operation,
        std::function<void()> apply, std::function<QCoro::Task<void>()> reload);
    // The reload, once more only while the screen exists.
    static QCoro::Task<void> reloaded(
        QPointer<QObject> screen, std::function<QCoro::Task<void>()> reload);
    static QCoro::Task<void> perform(QPointer<ScreenActions> self, QCoro::Task<void> action,
        Continuation onSuccess, QPointer<QObject> focus, Revealed revealed);
    void setBusy(bool busy);

    BusyFlag m_busyFlag;
    bool m_busy = false;
    bool m_loading = false;
    int m_newestLoad = 0;
    QString m_loadingRefusal;
    std::optional<QString> m_error;
};

} // namespace tallykeep
