// FakeHTTPSTransport: an HTTPSTransport whose replies the test scripts, for unit tests of the
// hosted-service clients. Every request is recorded; replies can be held at a gate, and a held
// request whose caller is cancelled ends as the real transport's does, with OperationCancelled.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "CallGate.h"
#include "transport/HTTPSTransport.h"

namespace tallykeep {

class FakeHTTPSTransport : public HTTPSTransport {
public:
    QCoro::Task<HTTPSReply> send(HTTPSRequest request, CancellationToken cancellation) override;

    // The next request gets this reply; without a scripted one it gets 500.
    void reply(int status, std::string body = {});
    // The next request fails with this error.
    void fail(std::exception_ptr error);
    // Answers every request from the function (when no scripted reply is queued).
    std::function<HTTPSReply(const HTTPSRequest&)> responder;

    const std::vector<HTTPSRequest>& requests() const noexcept { return m_requests; }
    // The value of the named header of a request, or empty.
    static std::string header(const HTTPSRequest& request, const std::string& name);

    // Closed, it holds every request until it opens (or its own caller is cancelled).
    CallGate gate;
    int held() const noexcept { return m_held; }

private:
    struct Scripted {
        HTTPSReply reply;
        std::exception_ptr failure;
    };

    std::vector<HTTPSRequest> m_requests;
    std::deque<Scripted> m_scripted;
    int m_held = 0;
};

} // namespace tallykeep
