// VaultAPI: the two requests of the snapshot interface and the checks on their replies.
#include "remote/VaultAPI.h"

#include <limits>

#include "errors/VaultError.h"
#include "hosted/VaultSnapshotJson.h"
#include "remote/SyncEndpoint.h"
#include "transport/HTTPSTransport.h"
#include "transport/HTTPStatus.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// The largest value of a signed 64-bit integer, 2^63 - 1, held as unsigned so that it compares
// with a revision without a sign conversion. A revision that get accepts can therefore be raised
// by one in std::uint64_t without wrapping.
constexpr auto maximumRevision
    = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Shared by get and put, so both carry the same address, credentials and reply limit. The caller
// must have an ID token in hand already; put adds its body afterwards.
HTTPSRequest snapshotRequest(const HTTPSEndpoint& endpoint, std::string method,
    const std::string& token, const std::string& idToken)
{
    HTTPSRequest request;
    request.method = std::move(method);
    request.url = endpoint.appending(VaultAPI::path);
    // Ties the transport's limit to the snapshot format's own; snapshotBody turns a reply marked
    // oversized into invalidVault.
    request.maxReplySize = VaultSnapshotJson::maxBodySize;
    request.bearer(idToken).header("X-Vault-Access", token);
    return request;
}

// The body of a 200 reply; one too long to be any valid snapshot is refused unread.
VaultSnapshotJson::Body snapshotBody(const HTTPSReply& reply)
{
    if (reply.oversized) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return VaultSnapshotJson::decode(reply.text());
}

} // namespace

VaultAPI::VaultAPI(HTTPSEndpoint endpoint, std::shared_ptr<HTTPSTransport> transport)
    : m_endpoint(std::move(endpoint))
    , m_transport(std::move(transport))
{
}

std::shared_ptr<VaultAPI> VaultAPI::configured(
    const InfoDictionary& info, std::shared_ptr<HTTPSTransport> transport)
{
    std::optional<HTTPSEndpoint> endpoint = syncEndpoint(info);
    // Without a usable endpoint the result is a null pointer, so callers test it before use.
    return endpoint ? std::make_shared<VaultAPI>(std::move(*endpoint), std::move(transport))
                    : nullptr;
}

bool VaultAPI::requiresAccount() const
{
    return m_endpoint.text().starts_with("https:");
}

QCoro::Task<std::optional<std::string>> VaultAPI::providerAccountID()
{
    co_return std::nullopt;
}

// Only the ID token of the access is used, and get runs with its default cancellation token.
QCoro::Task<std::optional<VaultSnapshot>> VaultAPI::fetch(
    std::string token, VaultRemoteAccess access)
{
    auto pending = get(std::move(token), std::move(access.idToken));
    co_return co_await std::move(pending);
}

QCoro::Task<std::uint64_t> VaultAPI::save(
    Bytes ciphertext, std::uint64_t expected, std::string token, VaultRemoteAccess access)
{
    auto pending
        = put(std::move(ciphertext), expected, std::move(token), std::move(access.idToken));
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<VaultSnapshot>> VaultAPI::get(
    std::string token, std::optional<std::string> idToken, CancellationToken cancellation)
{
    // Checked before the request is built. As this is a coroutine, the caller meets the exception
    // when it awaits the task.
    if (!idToken) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    // The local copy keeps the transport alive while the coroutine is suspended, even if this
    // client is destroyed meanwhile. Nothing after the co_await touches a member; keep it so.
    const std::shared_ptr<HTTPSTransport> transport = m_transport;
    HTTPSRequest request = snapshotRequest(m_endpoint, "GET", token, *idToken);
    auto pending = transport->send(std::move(request), std::move(cancellation));
    const HTTPSReply reply = co_await std::move(pending);
    // A missing snapshot is an ordinary result, so 404 is taken out before the status check below
    // would make it an error.
    if (reply.status == HTTPStatus::notFound) {
        co_return std::nullopt;
    }
    if (reply.status != HTTPStatus::ok) {
        HTTPStatus::fail(reply.status,
            { { HTTPStatus::unauthorized, VaultError::Case::signInRequired } },
            VaultError::Case::syncUnavailable);
    }
    VaultSnapshotJson::Body body = snapshotBody(reply);
    // Revision 0 stands for "none yet" in save, so a stored snapshot can't carry it.
    if (body.revision == 0 || body.revision > maximumRevision
        || body.ciphertext.size() > VaultSnapshotJson::maxCiphertextSize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    co_return VaultSnapshot { body.revision, std::move(body.ciphertext) };
}

QCoro::Task<std::uint64_t> VaultAPI::put(Bytes ciphertext, std::uint64_t expected,
    std::string token, std::optional<std::string> idToken, CancellationToken cancellation)
{
    if (!idToken) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    HTTPSRequest request = snapshotRequest(m_endpoint, "PUT", token, *idToken);
    // The ciphertext is encoded but not moved from, because the reply is compared with it below.
    request.content("application/json", viewOf(VaultSnapshotJson::encode(expected, ciphertext)));
    const std::shared_ptr<HTTPSTransport> transport = m_transport;
    auto pending = transport->send(std::move(request), std::move(cancellation));
    const HTTPSReply reply = co_await std::move(pending);
    if (reply.status != HTTPStatus::ok) {
        HTTPStatus::fail(reply.status,
            { { HTTPStatus::unauthorized, VaultError::Case::signInRequired },
                { HTTPStatus::conflict, VaultError::Case::syncConflict } },
            VaultError::Case::syncUnavailable);
    }
    const VaultSnapshotJson::Body stored = snapshotBody(reply);
    // The reply must echo what was sent: with expected 4, only revision 5 with identical bytes
    // passes. This throw follows a 200, so it doesn't prove that nothing was stored.
    if (stored.revision != expected + 1 || stored.ciphertext != ciphertext) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    co_return expected + 1;
}

} // namespace tallykeep
