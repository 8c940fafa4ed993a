// The hosted snapshot interface "v1/vault" (also under "/api", for clients whose endpoint has a
// path): one snapshot per account and access token, read with GET and replaced with PUT only on
// top of the revision the client read. Every request needs a current bearer ID token (401) and
// an "X-Vault-Access" token of 43 base64url characters (400). A body beyond the largest snapshot
// is refused with 413 before it is read to the end (the server's payload limit).
#include "Service.h"

namespace testservice {
namespace {

constexpr std::size_t maxCiphertextSize = 524288;
constexpr std::uint64_t maximumRevision = 9223372036854775807ULL;

std::optional<std::string> accessOf(const httplib::Request& request, httplib::Response& response)
{
    const std::string access = request.get_header_value("X-Vault-Access");
    const auto decoded = fromBase64URL(access);
    if (access.size() != 43 || !decoded || decoded->size() != 32) {
        replyPlatformError(response, 400, "INVALID_ACCESS_TOKEN");
        return std::nullopt;
    }
    return access;
}

void replySnapshot(
    httplib::Response& response, std::uint64_t revision, const std::string& ciphertext)
{
    replyJSON(response, 200, { { "revision", revision }, { "ciphertext", base64(ciphertext) } });
}

void get(const httplib::Request& request, httplib::Response& response, Service& service)
{
    const auto uid = service.bearerUID(request, response);
    const auto access = uid ? accessOf(request, response) : std::nullopt;
    if (!access) {
        return;
    }
    const auto snapshot = service.state.snapshot(*uid, *access);
    if (!snapshot) {
        replyPlatformError(response, 404, "NOT_FOUND");
        return;
    }
    replySnapshot(response, snapshot->revision, snapshot->ciphertext);
}

void put(const httplib::Request& request, httplib::Response& response, Service& service)
{
    const auto uid = service.bearerUID(request, response);
    const auto access = uid ? accessOf(request, response) : std::nullopt;
    if (!access) {
        return;
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("revision") || !body["revision"].is_number_unsigned()
        || !body.contains("ciphertext") || !body["ciphertext"].is_string()) {
        replyPlatformError(response, 400, "INVALID_SNAPSHOT");
        return;
    }
    const auto ciphertext = fromBase64(body["ciphertext"].get<std::string>());
    if (!ciphertext) {
        replyPlatformError(response, 400, "INVALID_SNAPSHOT");
        return;
    }
    if (ciphertext->size() > maxCiphertextSize) {
        replyPlatformError(response, 413, "SNAPSHOT_TOO_LARGE");
        return;
    }
    const auto expected = body["revision"].get<std::uint64_t>();
    if (expected >= maximumRevision
        || !service.state.saveSnapshot(*uid, *access, expected, *ciphertext)) {
        replyPlatformError(response, 409, "REVISION_CONFLICT");
        return;
    }
    replySnapshot(response, expected + 1, *ciphertext);
}

} // namespace

void addSnapshotRoutes(httplib::Server& server, Service& service)
{
    const std::string path = R"((/api)?/v1/vault)";
    server.Get(path, [&service](const httplib::Request& request, httplib::Response& response) {
        service.serve(
            request, response, [&service](const auto& in, auto& out) { get(in, out, service); });
    });
    server.Put(path, [&service](const httplib::Request& request, httplib::Response& response) {
        service.serve(
            request, response, [&service](const auto& in, auto& out) { put(in, out, service); });
    });
}

} // namespace testservice
