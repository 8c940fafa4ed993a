// HTTPSRequest: the builders of headers and bodies.
#include "transport/HTTPSRequest.h"

namespace tallykeep {

HTTPSRequest& HTTPSRequest::header(std::string name, std::string value)
{
    // Headers are appended, never replaced, so a name given twice stays in the list twice.
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HTTPSRequest& HTTPSRequest::bearer(std::string_view token)
{
    return header("Authorization", "Bearer " + std::string(token));
}

HTTPSRequest& HTTPSRequest::content(std::string_view contentType, ByteView bytes)
{
    // The body is replaced but the header is added, so call this once per request.
    body = bytesOf(bytes);
    return header("Content-Type", std::string(contentType));
}

} // namespace tallykeep
