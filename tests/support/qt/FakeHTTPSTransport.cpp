// FakeHTTPSTransport: scripted replies behind a gate.
#include "FakeHTTPSTransport.h"

#include <qcoro/qcorosignal.h>

#include "runtime/OperationCancelled.h"

namespace tallykeep {

// Answers requests from a first-in, first-out queue that reply() and fail() fill, then from the
// responder, then with status 500. send() records the request, settles its outcome, waits if the
// gate is closed, and only then delivers.
void FakeHTTPSTransport::reply(int status, std::string body)
{
    m_scripted.push_back({ HTTPSReply { status, bytesOf(body), false }, nullptr });
}

void FakeHTTPSTransport::fail(std::exception_ptr error)
{
    m_scripted.push_back({ {}, std::move(error) });
}

std::string FakeHTTPSTransport::header(const HTTPSRequest& request, const std::string& name)
{
    for (const auto& [key, value] : request.headers) {
        // Names are compared exactly, including case, and the first match wins.
        if (key == name) {
            return value;
        }
    }
    return {};
}

QCoro::Task<HTTPSReply> FakeHTTPSTransport::send(
    HTTPSRequest request, CancellationToken cancellation)
{
    m_requests.push_back(request);
    Scripted next;
    // Taken before the wait, so outcomes follow the order of the calls, and a request cancelled at
    // the gate still uses up its own.
    if (!m_scripted.empty()) {
        next = std::move(m_scripted.front());
        m_scripted.pop_front();
    } else if (responder) {
        next.reply = responder(request);
    } else {
        next.reply.status = 500;
    }
    if (!gate.isOpen() && !cancellation.isCancelled()) {
        // Wakes when the gate opens or when this caller is cancelled: the real transport
        // aborts a cancelled request at once, whatever the others do.
        CancellationSource woken;
        auto wake = [state = woken.token().state()] {
            // Opening and cancellation can both arrive; only the first one cancels the wake-up
            // state.
            if (!state->isCancelled()) {
                state->cancel();
            }
        };
        QObject::connect(&gate, &CallGate::opened, woken.token().state(), wake);
        if (auto* caller = cancellation.state()) {
            QObject::connect(caller, &CancellationState::cancelled, woken.token().state(), wake);
        }
        ++m_held;
        co_await qCoro(woken.token().state(), &CancellationState::cancelled);
        --m_held;
    }
    // Covers callers cancelled before the call or during the wait, and takes precedence over a
    // scripted failure.
    if (cancellation.isCancelled()) {
        throw OperationCancelled();
    }
    if (next.failure) {
        std::rethrow_exception(next.failure);
    }
    co_return HTTPSReply(next.reply);
}

} // namespace tallykeep
