// Service: faults around every handler, bearer checks and stand-in identity tokens.
#include "Service.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace testservice {
namespace {

// Larger than any reply a client accepts.
constexpr std::size_t oversizedBodySize = 3 * 1024 * 1024;
// A trickled body: one byte every few milliseconds, for some seconds in all.
constexpr std::size_t trickledBodySize = 1000;
constexpr auto trickleInterval = std::chrono::milliseconds(5);

// Sends the headers and at most keep bytes of the body, then closes the connection. A reply
// without content would be complete with its headers alone, so it is sent as one whose body
// never arrives.
void cutShort(httplib::Response& response, std::size_t keep)
{
    if (response.status == 204) {
        response.status = 200;
    }
    const std::string body = response.body;
    const std::size_t length = body.empty() ? 1 : body.size();
    response.body.clear();
    response.headers.erase("Content-Type");
    response.set_content_provider(length, "application/octet-stream",
        [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < keep && keep <= body.size()) {
                sink.write(body.data() + offset, keep - offset);
            }
            return false;
        });
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// Ends the connection the request came on, both ways, before a byte of the reply is written, as
// a server that fails right after acting on a request would. cpp-httplib gives a handler no hold
// on its socket, so the socket is found among the process's descriptors as the one whose two
// ends are the request's; the reply cpp-httplib then writes fails and the connection is closed.
void closeConnection(const httplib::Request& request)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char character) {
                return character >= '0' && character <= '9';
            })) {
            continue;
        }
        const int descriptor = std::stoi(name);
        sockaddr_storage local {};
        sockaddr_storage peer {};
        socklen_t localSize = sizeof(local);
        socklen_t peerSize = sizeof(peer);
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) == 0
            && getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0
            && portOf(local) == request.local_port && portOf(peer) == request.remote_port) {
            shutdown(descriptor, SHUT_RDWR);
            return;
        }
    }
}

// A body that arrives one byte at a time, each a moment after the last: a server that keeps a
// request alive without ever being silent for long.
void trickle(httplib::Response& response)
{
    response.status = 200;
    response.set_content_provider(trickledBodySize, "application/octet-stream",
        [](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(trickleInterval);
            return sink.write("A", 1);
        });
}

// The "action" a JSON body names, for faults and counts of one kind of POST; empty otherwise.
// Found by a scan rather than a parse, since a body may carry half a megabyte of snapshot: none
// of the bodies' other texts (Base64, ids, tokens) can hold a quotation mark.
std::string requestAction(const httplib::Request& request)
{
    if (request.method != "POST") {
        return {};
    }
    const std::string_view body = request.body;
    constexpr std::string_view key = "\"action\"";
    const auto at = body.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t index = at + key.size();
    const auto skipSpace = [&body, &index] {
        while (index < body.size() && std::isspace(static_cast<unsigned char>(body[index]))) {
            ++index;
        }
    };
    skipSpace();
    if (index >= body.size() || body[index] != ':') {
        return {};
    }
    ++index;
    skipSpace();
    if (index >= body.size() || body[index] != '"') {
        return {};
    }
    const auto end = body.find('"', index + 1);
    return end == std::string_view::npos ? std::string()
                                         : std::string(body.substr(index + 1, end - index - 1));
}

} // namespace

Service::Service(ServiceState& state, std::string apiKey)
    : state(state)
    , apiKey(std::move(apiKey))
{
}

void Service::serve(
    const httplib::Request& request, httplib::Response& response, const Handler& handler)
{
    const std::string action = requestAction(request);
    faults.count(request.method, request.path, action);
    const auto fault = faults.take(request.method, request.path, action);
    if (!fault) {
        handler(request, response);
        return;
    }
    switch (fault->action) {
    case Faults::Action::status:
        if (fault->status >= 300 && fault->status < 400) {
            response.set_redirect(origin + redirectTarget, fault->status);
        } else {
            replyPlatformError(response, fault->status, "INJECTED_FAULT");
        }
        return;
    case Faults::Action::hold:
        faults.hold();
        handler(request, response);
        return;
    case Faults::Action::applyThenHold:
        handler(request, response);
        faults.hold();
        return;
    case Faults::Action::applyThenDrop:
        handler(request, response);
        cutShort(response, 0);
        return;
    case Faults::Action::applyThenClose:
        handler(request, response);
        closeConnection(request);
        return;
    case Faults::Action::truncate:
        handler(request, response);
        cutShort(response, response.body.size() / 2);
        return;
    case Faults::Action::oversize:
        response.status = 200;
        response.set_content(std::string(oversizedBodySize, 'A'), "application/octet-stream");
        return;
    case Faults::Action::trickle:
        trickle(response);
        return;
    }
}

std::optional<std::string> Service::bearerUID(
    const httplib::Request& request, httplib::Response& response)
{
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() > prefix.size() && header.starts_with(prefix)) {
        if (auto uid = state.uidOfIDToken(header.substr(prefix.size()), clock.now())) {
            return uid;
        }
    }
    replyPlatformError(response, 401, "UNAUTHENTICATED");
    return std::nullopt;
}

std::string Service::signIdentityToken(const std::string& issuer, const std::string& audience,
    const std::string& subject, const std::optional<std::string>& nonce)
{
    nlohmann::json claims = { { "iss", issuer }, { "aud", audience }, { "sub", subject },
        { "iat", clock.now() }, { "exp", clock.now() + 3600 } };
    if (nonce) {
        claims["nonce"] = *nonce;
    }
    const std::string signedPart
        = base64URL(R"({"alg":"HS256","typ":"JWT"})") + "." + base64URL(claims.dump());
    return signedPart + "." + base64URL(hmacSHA256(state.secret("identity-key"), signedPart));
}

std::optional<nlohmann::json> Service::verifyIdentityToken(const std::string& token)
{
    const auto lastDot = token.rfind('.');
    const auto firstDot = token.find('.');
    if (lastDot == std::string::npos || firstDot == lastDot) {
        return std::nullopt;
    }
    const std::string signedPart = token.substr(0, lastDot);
    const auto signature = fromBase64URL(token.substr(lastDot + 1));
    if (!signature
        || !equalInConstantTime(*signature, hmacSHA256(state.secret("identity-key"), signedPart))) {
        return std::nullopt;
    }
    const auto claimsText = fromBase64URL(token.substr(firstDot + 1, lastDot - firstDot - 1));
    if (!claimsText) {
        return std::nullopt;
    }
    auto claims = nlohmann::json::parse(*claimsText, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()
        || claims["exp"].get<std::int64_t>() <= clock.now() || !claims["iss"].is_string()
        || !claims["sub"].is_string()
        || (claims.contains("nonce") && !claims["nonce"].is_string())) {
        return std::nullopt;
    }
    return claims;
}

std::string Service::issueIDToken(const std::string& uid)
{
    const std::string token = "idt." + randomToken(32);
    state.addIDToken(token, uid, clock.now() + idTokenLifetime.load());
    return token;
}

} // namespace testservice
