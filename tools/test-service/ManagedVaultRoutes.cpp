// The hosted managed-vault interface "v2/vaults" (also under "/api"): PUT creates a vault, GET
// reads its latest revision, POST carries the action its body names ("write", "recover",
// "claim", "invite", "approve", "cancel_invite", "revoke"), and GET of ".../access" reads the
// access list. Every request needs a current bearer ID token (401) and device headers of the
// right shape (400); a body of the wrong shape is 400, a snapshot beyond the size limit 413.
// Everything else is decided by ManagedVaults.
#include "ManagedVaults.h"
#include "Service.h"

namespace testservice {
namespace {

using Caller = ManagedVaults::Caller;
using Answer = ManagedVaults::Answer;

// These limits count decoded bytes: BodyReader::bytes compares them with the length after base64
// is undone.
constexpr std::size_t minimumCiphertextSize = 28;
// This value also serves as a mark: BodyReader::bytes takes a field for the snapshot when its
// maximum equals this constant. Another field with the same maximum would answer 413 as well.
constexpr std::size_t maximumCiphertextSize = 524288;
constexpr std::size_t keySize = 32;
constexpr std::size_t deviceEnvelopeSize = 80;
constexpr std::size_t recoveryEnvelopeSize = 60;
// Far above any account id or invitation id.
constexpr std::size_t maximumTextSize = 1024;

// A 43-character base64url text of 32 bytes, written canonically.
bool isIdentifier(const std::string& text)
{
    // 32 bytes are 256 bits, and at six bits a character they need 43 characters, the last one
    // only partly used.
    const auto bytes = fromBase64URL(text);
    return text.size() == 43 && bytes && bytes->size() == keySize;
}

// A device is named by the digest of its public key. Comparing the two therefore shows whether a
// key belongs to a device id, without reading any table.
std::string deviceIDOf(const std::string& publicKey)
{
    return base64URL(sha256(publicKey));
}

// Reads the fields of a request body. The first field that is missing or has another shape
// spoils the body, which is then refused as a whole; "tooLarge" marks a snapshot over the limit.
class BodyReader {
public:
    // The reader keeps a reference, so the JSON must outlive it. An array, a plain value or a
    // discarded parse result is spoiled from the start.
    explicit BodyReader(const nlohmann::json& json)
        : m_json(json)
        , m_valid(json.is_object())
    {
    }

    // This speaks only for the fields read so far, so callers read everything they need first and
    // then ask once.
    bool valid() const noexcept { return m_valid; }
    bool tooLarge() const noexcept { return m_tooLarge; }

    std::string text(const nlohmann::json& object, const char* key)
    {
        // m_valid is tested first, so nothing is looked up in a spoiled body. contains must
        // precede the index, because indexing a const object with an absent key is undefined in
        // nlohmann::json. A text of exactly 1024 bytes still passes.
        if (!m_valid || !object.contains(key) || !object[key].is_string()
            || object[key].get_ref<const std::string&>().empty()
            || object[key].get_ref<const std::string&>().size() > maximumTextSize) {
            m_valid = false;
            return {};
        }
        return object[key].get<std::string>();
    }
    std::string text(const char* key) { return text(m_json, key); }

    // The text comes back even when it is no identifier, so it may be used only after valid() has
    // been asked.
    std::string identifier(const char* key)
    {
        std::string value = text(key);
        if (m_valid && !isIdentifier(value)) {
            m_valid = false;
        }
        return value;
    }

    std::uint64_t number(const char* key)
    {
        // Negative numbers, fractions and numbers written as strings spoil the body; zero is
        // accepted.
        if (!m_valid || !m_json.contains(key) || !m_json[key].is_number_unsigned()) {
            m_valid = false;
            return 0;
        }
        return m_json[key].get<std::uint64_t>();
    }

    std::string bytes(const nlohmann::json& value, std::size_t minimum, std::size_t maximum)
    {
        const auto decoded = value.is_string() ? fromBase64(value.get<std::string>())
                                               : std::optional<std::string>();
        // The minimum is tested before the maximum and m_valid before both. Once any field has
        // failed, a later oversized snapshot no longer sets the flag and the answer stays 400.
        if (!m_valid || !decoded || decoded->size() < minimum) {
            m_valid = false;
            return {};
        }
        if (decoded->size() > maximum) {
            // Only the snapshot's limit leads to 413; a key or envelope that is too long is an
            // ordinary 400. Later calls return above, so they cannot clear the flag again.
            m_tooLarge = maximum == maximumCiphertextSize;
            m_valid = false;
            return {};
        }
        return *decoded;
    }
    std::string bytes(const char* key, std::size_t minimum, std::size_t maximum)
    {
        if (!m_valid || !m_json.contains(key)) {
            m_valid = false;
            return {};
        }
        return bytes(m_json[key], minimum, maximum);
    }
    // With minimum and maximum equal, only the exact size passes.
    std::string bytes(const char* key, std::size_t size) { return bytes(key, size, size); }
    std::string ciphertext()
    {
        return bytes("ciphertext", minimumCiphertextSize, maximumCiphertextSize);
    }

    const nlohmann::json& object(const char* key)
    {
        // A failed lookup returns this shared null value, so that callers can go on without a
        // test: iterating it gives no entries, and text refuses because the body is already
        // spoiled.
        static const nlohmann::json none;
        if (!m_valid || !m_json.contains(key) || !m_json[key].is_object()) {
            m_valid = false;
            return none;
        }
        return m_json[key];
    }

    // Marks the body spoiled when the condition fails.
    void require(bool condition) { m_valid = m_valid && condition; }

private:
    const nlohmann::json& m_json;
    bool m_valid;
    bool m_tooLarge = false;
};

void reply(httplib::Response& response, const Answer& answer)
{
    if (answer.status == 200) {
        replyJSON(response, 200, answer.body);
    } else if (answer.error.empty()) {
        // Statuses without an error text, such as 201, 202 and 204 from ManagedVaults, go out
        // without a body.
        response.status = answer.status;
    } else {
        replyPlatformError(response, answer.status, answer.error);
    }
}

// The bearer's account and the device headers; none after answering 401 or 400.
std::optional<Caller> callerOf(
    const httplib::Request& request, httplib::Response& response, Service& service)
{
    // bearerUID has the response in hand, so nothing is answered here when it yields no account.
    const auto uid = service.bearerUID(request, response);
    if (!uid) {
        return std::nullopt;
    }
    Caller caller { *uid, request.get_header_value("X-Device-ID"),
        request.get_header_value("X-Device-Access") };
    // An absent header reads as empty text, which is not 43 characters long and is refused the
    // same way.
    if (!isIdentifier(caller.deviceID) || !isIdentifier(caller.accessKey)) {
        replyPlatformError(response, 400, "INVALID_DEVICE");
        return std::nullopt;
    }
    return caller;
}

// The reply to a body that did not read.
Answer badBody(const BodyReader& body)
{
    return body.tooLarge() ? Answer { 413, {}, "SNAPSHOT_TOO_LARGE" }
                           : Answer { 400, {}, "INVALID_REQUEST" };
}

Answer deviceMismatch()
{
    return { 400, {}, "DEVICE_MISMATCH" };
}

Answer create(ManagedVaults& vaults, const Caller& caller, const std::string& vault,
    const nlohmann::json& json)
{
    BodyReader body(json);
    // Braced initialisers run from left to right, so the fields are read in this order. The
    // ciphertext comes last, and 413 is therefore answered only when all the other fields were
    // right.
    ManagedVaults::Creation creation { body.bytes("public_key", keySize),
        body.bytes("device_envelope", deviceEnvelopeSize), body.identifier("recovery_proof"),
        body.bytes("recovery_envelope", recoveryEnvelopeSize), body.ciphertext() };
    if (!body.valid()) {
        return badBody(body);
    }
    // The first device's key must match the id in the header, since the vault admits the caller
    // under that id.
    if (deviceIDOf(creation.publicKey) != caller.deviceID) {
        return deviceMismatch();
    }
    return vaults.create(caller, vault, creation);
}

// The reader comes from post, which has already read "action" through it, and it keeps collecting
// faults here.
Answer revoke(
    ManagedVaults& vaults, const Caller& caller, const std::string& vault, BodyReader& body)
{
    ManagedVaults::Rotation rotation;
    const nlohmann::json& target = body.object("target");
    rotation.kind = body.text(target, "kind");
    body.require(rotation.kind == "device" || rotation.kind == "account");
    // The kind chooses the field: "device" reads "device_id", anything else reads "account". An
    // unknown kind has already spoiled the body, so that text then comes back empty and is not
    // used.
    rotation.target = body.text(target, rotation.kind == "device" ? "device_id" : "account");
    rotation.revision = body.number("revision");
    rotation.epoch = body.number("epoch");
    rotation.ciphertext = body.ciphertext();
    // object returns a reference into the request's JSON or to a static null, so the value that
    // items() refers to lives through the loop. An empty object passes here and is refused later,
    // when ManagedVaults::revoke compares the envelopes with the members that stay.
    for (const auto& [deviceID, envelope] : body.object("device_envelopes").items()) {
        // A bad id still gets its map entry, which does no harm: the whole rotation is dropped
        // below when the body is not valid.
        body.require(isIdentifier(deviceID));
        rotation.deviceEnvelopes[deviceID]
            = body.bytes(envelope, deviceEnvelopeSize, deviceEnvelopeSize);
    }
    rotation.recoveryEnvelope = body.bytes("recovery_envelope", recoveryEnvelopeSize);
    rotation.recoveryProof = body.identifier("recovery_proof");
    if (!body.valid()) {
        return badBody(body);
    }
    return vaults.revoke(caller, vault, rotation);
}

Answer post(ManagedVaults& vaults, const Caller& caller, const std::string& vault,
    const nlohmann::json& json)
{
    BodyReader body(json);
    const std::string action = body.text("action");
    // The action is checked on its own first. A missing one answers INVALID_REQUEST, while a
    // well-formed but unknown one reaches UNKNOWN_ACTION at the end.
    if (!body.valid()) {
        return badBody(body);
    }
    if (action == "write") {
        const auto revision = body.number("revision");
        const auto epoch = body.number("epoch");
        const std::string ciphertext = body.ciphertext();
        return body.valid() ? vaults.write(caller, vault, revision, epoch, ciphertext)
                            : badBody(body);
    }
    // Both actions let a device in by a secret it holds and differ only in the name of that field,
    // so they share the reading and the key check.
    if (action == "recover" || action == "claim") {
        const std::string secret
            = body.identifier(action == "recover" ? "recovery_proof" : "token");
        const std::string publicKey = body.bytes("public_key", keySize);
        if (!body.valid()) {
            return badBody(body);
        }
        if (deviceIDOf(publicKey) != caller.deviceID) {
            return deviceMismatch();
        }
        return action == "recover" ? vaults.recover(caller, vault, secret, publicKey)
                                   : vaults.claim(caller, vault, secret, publicKey);
    }
    if (action == "invite") {
        const std::string token = body.identifier("token");
        const std::string account = body.text("account");
        const std::string role = body.text("role");
        // Only the role's name is checked here. Whether it suits the invited account is decided in
        // ManagedVaults::invite, which knows the caller.
        body.require(role == "owner_device" || role == "editor" || role == "reader");
        return body.valid() ? vaults.invite(caller, vault, token, account, role) : badBody(body);
    }
    if (action == "approve") {
        ManagedVaults::Approval approval { body.text("invite_id"), body.identifier("device_id"),
            body.bytes("public_key", keySize), body.number("epoch"),
            body.bytes("device_envelope", deviceEnvelopeSize) };
        if (!body.valid()) {
            return badBody(body);
        }
        // The key is compared with the device being approved, not with the caller's: the approving
        // owner acts for another device.
        if (deviceIDOf(approval.publicKey) != approval.deviceID) {
            return deviceMismatch();
        }
        return vaults.approve(caller, vault, approval);
    }
    if (action == "cancel_invite") {
        const std::string inviteID = body.text("invite_id");
        return body.valid() ? vaults.cancelInvite(caller, vault, inviteID) : badBody(body);
    }
    if (action == "revoke") {
        return revoke(vaults, caller, vault, body);
    }
    return { 400, {}, "UNKNOWN_ACTION" };
}

using Operation = std::function<Answer(
    ManagedVaults&, const Caller&, const std::string& vault, const nlohmann::json& body)>;

// The route of one method and path: the faults, the caller, the body, then the operation.
httplib::Server::Handler route(Service& service, Operation operation, bool withBody)
{
    // The handler runs long after this function has returned, so it holds its own copies of the
    // operation and the flag. The service is held by reference and must outlive the server's use
    // of it.
    return [&service, operation, withBody](
               const httplib::Request& request, httplib::Response& response) {
        service.serve(request, response, [&](const httplib::Request& in, httplib::Response& out) {
            // The caller is settled before the body is parsed, so a bad token or device header is
            // answered first even if the body is malformed too.
            const auto caller = callerOf(in, out, service);
            if (!caller) {
                return;
            }
            // Group 0 is the whole path and group 1 the optional "/api", which counts even when it
            // is absent; the vault id is therefore group 2 in every route.
            const std::string vault = in.matches[2];
            // A body that does not parse becomes a discarded value, which BodyReader then refuses.
            // The GET operations receive an empty object and ignore it.
            const nlohmann::json body = withBody ? nlohmann::json::parse(in.body, nullptr, false)
                                                 : nlohmann::json::object();
            reply(out, operation(service.managedVaults, *caller, vault, body));
        });
    };
}

} // namespace

void addManagedVaultRoutes(httplib::Server& server, Service& service)
{
    // The pattern must match the whole path, so a path ending in "/access" does not fall into the
    // plain vault route. An id of another length or alphabet matches no route.
    const std::string vaultPath = R"((/api)?/v2/vaults/([A-Za-z0-9_-]{43}))";
    server.Put(vaultPath, route(service, create, true));
    server.Get(vaultPath,
        route(
            service,
            [](ManagedVaults& vaults, const Caller& caller, const std::string& vault,
                const nlohmann::json&) { return vaults.fetch(caller, vault); },
            false));
    server.Post(vaultPath, route(service, post, true));
    server.Get(vaultPath + "/access",
        route(
            service,
            [](ManagedVaults& vaults, const Caller& caller, const std::string& vault,
                const nlohmann::json&) { return vaults.access(caller, vault); },
            false));
}

} // namespace testservice
