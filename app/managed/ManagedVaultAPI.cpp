// ManagedVaultAPI: the requests of the managed-vault interface, their status tables and the
// reading of their replies.
#include "managed/ManagedVaultAPI.h"

#include <nlohmann/json.hpp>

#include "common/Base64.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "remote/SyncEndpoint.h"
#include "transport/HTTPSTransport.h"
#include "transport/HTTPStatus.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Sends the requests for a managed vault and turns the replies into values or VaultErrors. Each
// operation builds its request with urlRequest and passes it to exchange, which accepts one
// success status per operation; fetch and recover then read the reply through decode. invite,
// approve, cancelInvite and revoke only build a body and share post. No call leaves anything
// behind in the object for the next.
constexpr int created = 201;
constexpr int accepted = 202;
constexpr int noContent = 204;

// The largest revision reply: a snapshot of 524288 bytes as Base64 with every "/" escaped, the
// envelopes and the member names.
constexpr std::size_t maxRevisionReplySize = 2 * 699052 + 4096;
// Thousands of devices and invitations.
constexpr std::size_t maxAccessReplySize = 1024 * 1024;

// The statuses whose meaning depends on the operation: the single success status and the errors
// for 403 and 409. exchange fills it in; 401 means signInRequired for every operation and so has
// no field.
struct StatusTable {
    int success;
    VaultError::Case forbidden;
    VaultError::Case conflict;
};

} // namespace

ManagedVaultAPI::ManagedVaultAPI(HTTPSEndpoint endpoint, std::shared_ptr<HTTPSTransport> transport)
    : m_endpoint(std::move(endpoint))
    , m_transport(std::move(transport))
{
}

// Returns null when the dictionary yields no sync endpoint, so callers must test the result before
// using it.
std::shared_ptr<ManagedVaultAPI> ManagedVaultAPI::configured(
    const InfoDictionary& info, std::shared_ptr<HTTPSTransport> transport)
{
    std::optional<HTTPSEndpoint> endpoint = syncEndpoint(info);
    return endpoint ? std::make_shared<ManagedVaultAPI>(std::move(*endpoint), std::move(transport))
                    : nullptr;
}

// A null body sends no content, as the GET requests need. accessList selects both the longer
// address and the matching reply limit, so the two cannot drift apart.
HTTPSRequest ManagedVaultAPI::urlRequest(const ManagedVaultRequest& request,
    std::string_view method, const nlohmann::json* body, bool accessList) const
{
    // The ID goes into the address as it stands, so text that does not decode as a key is refused
    // before a request is built.
    if (!ManagedKeyEncoding::decode(request.vaultID)) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    // HTTPSEndpoint exists only for text whose scheme is exactly "https"; the transport checks
    // the address once more before sending.
    std::string address = std::string(path) + "/" + request.vaultID;
    if (accessList) {
        address += "/";
        address += accessPath;
    }
    HTTPSRequest built;
    built.method = std::string(method);
    built.url = m_endpoint.appending(address);
    // The limits come to 1048576 bytes for the access list and 2 * 699052 + 4096 = 1402200 bytes
    // for the other replies.
    built.maxReplySize = accessList ? maxAccessReplySize : maxRevisionReplySize;
    built.bearer(request.idToken)
        .header("X-Device-ID", request.device.deviceID())
        .header("X-Device-Access", ManagedKeyEncoding::encode(request.device.accessKey));
    if (body != nullptr) {
        built.content("application/json", viewOf(Json::write(*body)));
    }
    return built;
}

QCoro::Task<HTTPSReply> ManagedVaultAPI::exchange(Operation operation, HTTPSRequest request)
{
    using Case = VaultError::Case;
    // These defaults fit fetch and access unchanged; the cases below replace only what differs.
    StatusTable table { HTTPStatus::ok, Case::deviceAccessDenied, Case::syncConflict };
    switch (operation) {
    case Operation::create:
        // 403 has no meaning of its own here.
        table = { created, Case::syncUnavailable, Case::syncConflict };
        break;
    case Operation::fetch:
    case Operation::access:
        break;
    case Operation::write:
    case Operation::post:
        // These operations answer without content, so their callers have no reply to decode.
        table.success = noContent;
        break;
    case Operation::recover:
        // A 403 to a recovery is reported as backupNotFound and not as a denied device.
        table.forbidden = Case::backupNotFound;
        break;
    case Operation::claim:
        // A claim is answered with 202, and 403 and 409 are given the same error, so the caller
        // cannot tell a refused invitation from a conflicting one.
        table = { accepted, Case::inviteUnavailable, Case::inviteUnavailable };
        break;
    }
    // The local pointer keeps the transport alive while the request is pending, even if this
    // object is destroyed meanwhile.
    const std::shared_ptr<HTTPSTransport> transport = m_transport;
    auto pending = transport->send(std::move(request), {});
    HTTPSReply reply = co_await std::move(pending);
    // The status must match exactly, not merely be in the 200 range: a 200 in answer to a write,
    // where 204 is due, is a failure.
    if (reply.status != table.success) {
        HTTPStatus::fail(reply.status,
            { { HTTPStatus::unauthorized, Case::signInRequired },
                { HTTPStatus::forbidden, table.forbidden },
                { HTTPStatus::conflict, table.conflict } },
            Case::syncUnavailable);
    }
    co_return reply;
}

// Size comes first, then the JSON, then the revision's own rules. exchange does not look at the
// size, so each caller that reads a body has to test it, here or as access does.
ManagedVaultRevision ManagedVaultAPI::decode(const HTTPSReply& reply)
{
    if (reply.oversized) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    ManagedVaultRevision revision = Json::decode<ManagedVaultRevision>(reply.text());
    // Well-formed JSON can still hold values that do not make a revision, so the check runs before
    // the caller sees it.
    revision.validate();
    return revision;
}

// The only operation sent as PUT and the only one that expects 201; an answer of 409 becomes
// syncConflict.
QCoro::Task<void> ManagedVaultAPI::create(ManagedVaultCreate body, ManagedVaultRequest request)
{
    const nlohmann::json json = body.toJson();
    HTTPSRequest built = urlRequest(request, "PUT", &json, false);
    auto pending = exchange(Operation::create, std::move(built));
    co_await std::move(pending);
}

QCoro::Task<ManagedVaultRevision> ManagedVaultAPI::fetch(ManagedVaultRequest request)
{
    HTTPSRequest built = urlRequest(request, "GET", nullptr, false);
    auto pending = exchange(Operation::fetch, std::move(built));
    const HTTPSReply reply = co_await std::move(pending);
    co_return decode(reply);
}

QCoro::Task<void> ManagedVaultAPI::write(
    Bytes ciphertext, ManagedVaultRevision after, ManagedVaultRequest request)
{
    // The revision and epoch sent are those the write follows, not the new ones: after a fetch at
    // revision 6 the body says 6. The reply brings no new revision back.
    const nlohmann::json json = { { "action", "write" }, { "revision", after.revision },
        { "epoch", after.epoch }, { "ciphertext", Base64::encode(ciphertext) } };
    HTTPSRequest built = urlRequest(request, "POST", &json, false);
    auto pending = exchange(Operation::write, std::move(built));
    co_await std::move(pending);
}

QCoro::Task<ManagedVaultRevision> ManagedVaultAPI::recover(
    std::string proof, ManagedVaultRequest request)
{
    // The proof goes with this device's public key, and the reply is a full revision, read and
    // checked exactly as after a fetch.
    const nlohmann::json json = { { "action", "recover" }, { "recovery_proof", proof },
        { "public_key", Base64::encode(request.device.publicKey()) } };
    HTTPSRequest built = urlRequest(request, "POST", &json, false);
    auto pending = exchange(Operation::recover, std::move(built));
    const HTTPSReply reply = co_await std::move(pending);
    co_return decode(reply);
}

QCoro::Task<ManagedVaultMembership> ManagedVaultAPI::access(ManagedVaultRequest request)
{
    HTTPSRequest built = urlRequest(request, "GET", nullptr, true);
    auto pending = exchange(Operation::access, std::move(built));
    const HTTPSReply reply = co_await std::move(pending);
    // decode serves revisions only, so the size test is repeated here before the list is parsed.
    if (reply.oversized) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    co_return Json::decode<ManagedVaultMembership>(reply.text());
}

QCoro::Task<void> ManagedVaultAPI::claim(std::string token, ManagedVaultRequest request)
{
    // The token travels with this device's public key. No vault comes back: success is the bare
    // 202.
    const nlohmann::json json = { { "action", "claim" }, { "token", token },
        { "public_key", Base64::encode(request.device.publicKey()) } };
    HTTPSRequest built = urlRequest(request, "POST", &json, false);
    auto pending = exchange(Operation::claim, std::move(built));
    co_await std::move(pending);
}

// Sends the body as it is, so each caller must put the "action" member in itself. Success is 204,
// a 403 becomes deviceAccessDenied and a 409 syncConflict.
QCoro::Task<void> ManagedVaultAPI::post(nlohmann::json body, ManagedVaultRequest request)
{
    HTTPSRequest built = urlRequest(request, "POST", &body, false);
    auto pending = exchange(Operation::post, std::move(built));
    co_await std::move(pending);
}

QCoro::Task<void> ManagedVaultAPI::invite(
    std::string token, std::string account, ManagedInvitationRole role, ManagedVaultRequest request)
{
    nlohmann::json body = { { "action", "invite" }, { "token", token }, { "account", account },
        { "role", rawValue(role) } };
    auto pending = post(std::move(body), std::move(request));
    co_await std::move(pending);
}

QCoro::Task<void> ManagedVaultAPI::approve(std::string inviteID, std::string deviceID,
    Bytes publicKey, std::uint64_t epoch, Bytes deviceEnvelope, ManagedVaultRequest request)
{
    // JSON has no type for bytes, so the key and the envelope travel as Base64, while the epoch
    // stays a number.
    nlohmann::json body = { { "action", "approve" }, { "invite_id", inviteID },
        { "device_id", deviceID }, { "public_key", Base64::encode(publicKey) }, { "epoch", epoch },
        { "device_envelope", Base64::encode(deviceEnvelope) } };
    auto pending = post(std::move(body), std::move(request));
    co_await std::move(pending);
}

QCoro::Task<void> ManagedVaultAPI::cancelInvite(std::string inviteID, ManagedVaultRequest request)
{
    nlohmann::json body = { { "action", "cancel_invite" }, { "invite_id", inviteID } };
    auto pending = post(std::move(body), std::move(request));
    co_await std::move(pending);
}

QCoro::Task<void> ManagedVaultAPI::revoke(
    ManagedVaultRotation rotation, ManagedVaultRequest request)
{
    // The rotation supplies the whole body, its action included, since nothing is added on the
    // way.
    auto pending = post(rotation.toJson(), std::move(request));
    co_await std::move(pending);
}

} // namespace tallykeep
