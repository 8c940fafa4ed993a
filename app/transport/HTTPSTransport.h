// HTTPSTransport: how the clients of the hosted services send a request. The program's one
// implementation is NetworkTransport; unit tests of the clients inject fakes.
//
// A transport hands back every HTTP reply as it came, redirects (3xx) included: none is ever
// followed. It sends a request at most once, since the service may have acted on a request whose
// reply never came. It throws TransportError when no reply could be read (no network, timeout,
// TLS failure, a connection cut short or closed before any reply) and OperationCancelled,
// silently, when the caller's token cancelled the request.
#pragma once

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"
#include "transport/HTTPSRequest.h"

namespace tallykeep {

class HTTPSTransport {
public:
    virtual ~HTTPSTransport() = default;

    virtual QCoro::Task<HTTPSReply> send(HTTPSRequest request, CancellationToken cancellation) = 0;
};

} // namespace tallykeep
