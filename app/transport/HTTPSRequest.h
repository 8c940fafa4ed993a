// HTTPSRequest and HTTPSReply: one exchange with a hosted service, as every client of the identity
// platform and the backup service builds it and reads it back. The URL is the text the client
// formed from its configured endpoint and is checked again, as text, before anything is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Bytes.h"

namespace tallykeep {

struct HTTPSRequest {
    // A request that hears nothing back for this long is aborted.
    static constexpr std::chrono::seconds defaultTimeout { 20 };
    // A request still running this long after it was sent is aborted, however steadily its
    // bytes trickle in: enough for the largest snapshot both ways at about 50 kB/s.
    static constexpr std::chrono::seconds defaultDeadline { 60 };
    // Enough for every reply of the identity platform.
    static constexpr std::size_t defaultMaxReplySize = 64 * 1024;

    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
    // The largest valid reply of this request; a longer one is refused without being read on.
    std::size_t maxReplySize = defaultMaxReplySize;
    std::chrono::milliseconds timeout = defaultTimeout;
    std::chrono::milliseconds deadline = defaultDeadline;

    HTTPSRequest& header(std::string name, std::string value);
    // "Authorization: Bearer <token>".
    HTTPSRequest& bearer(std::string_view token);
    // The body with its "Content-Type".
    HTTPSRequest& content(std::string_view contentType, ByteView bytes);
};

struct HTTPSReply {
    int status = 0;
    // The whole body, read only up to the request's maxReplySize.
    Bytes body;
    // The body was longer than the request allows: it was not read to its end and body is empty.
    bool oversized = false;

    std::string_view text() const { return textOf(body); }
};

} // namespace tallykeep
