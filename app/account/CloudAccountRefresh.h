// CloudAccountRefresh: the one token refresh in flight, shared by every caller that needs a fresh
// ID token meanwhile. The refresh runs as a task of its own; callers only wait for its outcome,
// so a caller that gives up neither stops the refresh nor disturbs the others.
#pragma once

#include <QObject>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "account/CloudAccountSession.h"
#include "runtime/TaskHandle.h"

namespace tallykeep {

class CloudAccountRefresh : public QObject {
    Q_OBJECT

public:
    // The refresh token is no longer accepted. Never leaves the account.
    class Revoked : public std::exception {
    public:
        const char* what() const noexcept override { return "The refresh token was revoked."; }
    };

    void succeed(CloudAccountSession session);
    void fail(std::exception_ptr failure);
    bool isDone() const noexcept { return m_done; }

    // The refreshed session, or the refresh's failure; waits when it has not ended yet.
    QCoro::Task<CloudAccountSession> outcome();

    // The task that runs the refresh; set once, right after it starts.
    std::optional<TaskHandle> task;

signals:
    void done();

private:
    bool m_done = false;
    std::optional<CloudAccountSession> m_session;
    std::exception_ptr m_failure;
};

} // namespace tallykeep
