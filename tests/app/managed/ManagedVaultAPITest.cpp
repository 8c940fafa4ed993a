// The managed-vault client over scripted replies: the address, method, headers and body of every
// request, the one success status of each operation and what every other reply means, the
// checks made before anything is sent, and the reading of the replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "FakeHTTPSTransport.h"
#include "TaskRunner.h"
#include "common/Base64.h"
#include "crypto/HPKE.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedVaultAPI.h"
#include "transport/TransportError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Drives the client from one table: calls() describes an operation per row, with a coroutine that
// runs it and the request and errors expected of it. Tests walk the table, script a reply on the
// fake transport, run the operation to its end and then look at the recorded request or at the
// failure. A new operation therefore needs a row to get the address, header, status and
// precondition checks, while values inside bodies and the reading of replies are checked by hand
// in tests of their own. The vault id and device below are shared by the requests unless a test
// passes others.
const std::string vaultID = ManagedKeyEncoding::encode(Bytes(32, 0x07));
const ManagedDevice device { Bytes(32, 0x11), Bytes(32, 0x22) };

// A revision reply the client accepts.
std::string revisionReply(const std::string& envelopeKey = "device_envelope")
{
    // The envelope's member name is a parameter because the client reads two spellings,
    // device_envelope and deviceEnvelope. The ciphertext is filled with 0xfb so that its Base64
    // contains characters beyond letters and digits.
    return nlohmann::json {
        { "epoch", 2 }, { "revision", 5 }, { "ciphertext", Base64::encode(Bytes(40, 0xfb)) },
        { "role", "owner" }, { envelopeKey, Base64::encode(Bytes(80, 0x01)) },
        { "recovery_envelope", Base64::encode(Bytes(60, 0x02)) }
    }.dump();
}

// The smallest access list that decodes: both arrays are present, though empty.
const std::string accessReply = R"({"epoch":2,"revision":5,"devices":[],"invites":[]})";

// One operation of the client with what is expected of its request and replies. The rows are built
// by position, so a new member has to be added to every row in the same place.
struct Call {
    const char* name;
    // Takes the client by reference, so the client must outlive the task; the request is handed
    // over by value and moved on into the operation.
    std::function<QCoro::Task<void>(ManagedVaultAPI&, ManagedVaultRequest)> run;
    const char* method;
    // After the vault's address.
    const char* suffix;
    int success;
    // The reply of a success.
    std::string successBody;
    // What 403 and 409 mean differs by operation: a 403 is deviceAccessDenied for fetch but
    // backupNotFound for recover. They are optional so that they compare directly with the result
    // of vaultErrorCase.
    std::optional<Case> forbidden;
    std::optional<Case> conflict;
    // Members of the body, or none for a request without one.
    std::vector<std::string> members;
};

// The ids mix capitals, "-" and "_" so that any renaming of JSON keys on the way out would show.
// The envelope belongs to Dev-ice_ID2, a different device from the revoked Dev-ice_ID.
ManagedVaultRotation rotation()
{
    return { { ManagedRevocationTarget::Kind::device, "Dev-ice_ID" }, 5, 2, Bytes(28, 0xff),
        { { "Dev-ice_ID2", Bytes(80, 0x01) } }, Bytes(60, 0x02), std::string(43, 'P') };
}

// Builds the table afresh on each call. The lambdas capture nothing: what a coroutine needs
// arrives as parameters, which live in its own frame and do not depend on the lambda.
std::vector<Call> calls()
{
    return {
        { "create",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                // The temporaries passed here are destroyed at the end of this statement, before
                // the co_await, so an operation has to own whatever it still uses after it first
                // suspends. The same holds for the other rows.
                auto pending = api.create({ Bytes(32, 1), Bytes(80, 2), std::string(43, 'P'),
                                              Bytes(60, 3), Bytes(28, 0xff) },
                    std::move(request));
                co_await std::move(pending);
            },
            "PUT", "", 201, "", Case::syncUnavailable, Case::syncConflict,
            { "public_key", "device_envelope", "recovery_proof", "recovery_envelope",
                "ciphertext" } },
        { "fetch",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                auto pending = api.fetch(std::move(request));
                co_await std::move(pending);
            },
            "GET", "", 200, revisionReply(), Case::deviceAccessDenied, Case::syncConflict, {} },
        { "write",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                // Stands for the revision the change is based on. Its numbers, epoch 2 and
                // revision 5, are expected in the body unchanged, not counted up to 6.
                ManagedVaultRevision after { 2, 5, Bytes(28, 1), ManagedVaultRole::editor, {}, {} };
                auto pending = api.write(Bytes(28, 0xff), std::move(after), std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 204, "", Case::deviceAccessDenied, Case::syncConflict,
            { "action", "revision", "epoch", "ciphertext" } },
        { "recover",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                // The row's members include public_key although it is not passed here: the client
                // takes it from the request's device.
                auto pending = api.recover(std::string(43, 'P'), std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 200, revisionReply(), Case::backupNotFound, Case::syncConflict,
            { "action", "recovery_proof", "public_key" } },
        { "access",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                auto pending = api.access(std::move(request));
                co_await std::move(pending);
            },
            "GET", "/access", 200, accessReply, Case::deviceAccessDenied, Case::syncConflict, {} },
        { "claim",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                // Success is 202, unlike the 204 of the other operations on invitations. A 403 and
                // a 409 both end in inviteUnavailable, so a caller cannot tell them apart.
                auto pending = api.claim(std::string(43, 'T'), std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 202, "", Case::inviteUnavailable, Case::inviteUnavailable,
            { "action", "token", "public_key" } },
        { "invite",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                // The enum value ownerDevice has to reach the service as the text owner_device.
                auto pending = api.invite(std::string(43, 'T'), "friend",
                    ManagedInvitationRole::ownerDevice, std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 204, "", Case::deviceAccessDenied, Case::syncConflict,
            { "action", "token", "account", "role" } },
        { "approve",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                auto pending = api.approve("invite-1", std::string(43, 'D'), Bytes(32, 3), 2,
                    Bytes(80, 4), std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 204, "", Case::deviceAccessDenied, Case::syncConflict,
            { "action", "invite_id", "device_id", "public_key", "epoch", "device_envelope" } },
        { "cancelInvite",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                auto pending = api.cancelInvite("invite-1", std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 204, "", Case::deviceAccessDenied, Case::syncConflict,
            { "action", "invite_id" } },
        { "revoke",
            [](ManagedVaultAPI& api, ManagedVaultRequest request) -> QCoro::Task<void> {
                // A revocation carries a new ciphertext and new envelopes along with the target,
                // which is why its body has the most members of the table.
                auto pending = api.revoke(rotation(), std::move(request));
                co_await std::move(pending);
            },
            "POST", "", 204, "", Case::deviceAccessDenied, Case::syncConflict,
            { "action", "target", "revision", "epoch", "ciphertext", "device_envelopes",
                "recovery_envelope", "recovery_proof" } },
    };
}

class ManagedVaultAPITest : public ::testing::Test {
protected:
    // Clients made here share the fixture's transport, so requests from several of them collect in
    // one list. The endpoint must be one that parses, since the result is dereferenced at once.
    ManagedVaultAPI client(const std::string& endpoint = "https://backup.example.org")
    {
        return ManagedVaultAPI(*HTTPSEndpoint::parse(endpoint), transport);
    }

    static ManagedVaultRequest request(std::string id = vaultID, ManagedDevice key = device)
    {
        return { std::move(id), std::move(key), "id-token" };
    }

    // Returns the failure of the operation, or null when it succeeded. The client is called inside
    // the row's coroutine, so even an error thrown before anything is sent arrives here as the
    // returned pointer and does not escape into the test.
    std::exception_ptr run(
        const Call& call, ManagedVaultAPI& api, ManagedVaultRequest asked = request())
    {
        return TaskRunner::finish(call.run(api, std::move(asked)));
    }

    std::shared_ptr<FakeHTTPSTransport> transport = std::make_shared<FakeHTTPSTransport>();
};

TEST_F(ManagedVaultAPITest, EveryRequestNamesTheVaultAndCarriesTheAccountAndDevice)
{
    // The first two endpoints differ only in their final slash and must give the same address. The
    // third shows that a port and a path prefix are kept, with v2/vaults placed after the prefix.
    const std::pair<const char*, const char*> endpoints[] = {
        { "https://backup.example.org", "https://backup.example.org/v2/vaults/" },
        { "https://backup.example.org/", "https://backup.example.org/v2/vaults/" },
        { "https://backup.example.org:8443/api/",
            "https://backup.example.org:8443/api/v2/vaults/" },
    };
    for (const auto& [endpoint, base] : endpoints) {
        auto api = client(endpoint);
        for (const Call& call : calls()) {
            SCOPED_TRACE(std::string(endpoint) + " " + call.name);
            // The reply is scripted before the call because the operation runs to its end inside
            // run.
            transport->reply(call.success, call.successBody);
            ASSERT_FALSE(run(call, api));
            const HTTPSRequest& sent = transport->requests().back();
            EXPECT_EQ(sent.method, call.method);
            EXPECT_EQ(sent.url, base + vaultID + call.suffix);
            EXPECT_EQ(FakeHTTPSTransport::header(sent, "Authorization"), "Bearer id-token");
            EXPECT_EQ(FakeHTTPSTransport::header(sent, "X-Device-ID"), device.deviceID());
            EXPECT_EQ(FakeHTTPSTransport::header(sent, "X-Device-Access"),
                ManagedKeyEncoding::encode(device.accessKey));
            EXPECT_EQ(sent.timeout, std::chrono::seconds(20));
            // A request without members must have no body and no content type. The loop moves on
            // here because an empty text would not parse as JSON.
            if (call.members.empty()) {
                EXPECT_TRUE(sent.body.empty());
                EXPECT_EQ(FakeHTTPSTransport::header(sent, "Content-Type"), "");
                continue;
            }
            EXPECT_EQ(FakeHTTPSTransport::header(sent, "Content-Type"), "application/json");
            const nlohmann::json body = nlohmann::json::parse(textOf(sent.body));
            std::vector<std::string> members;
            for (const auto& member : body.items()) {
                members.push_back(member.key());
            }
            // Both lists are sorted before they are compared, so the order in the table does not
            // matter, while a missing or an extra member still fails.
            std::vector<std::string> expected = call.members;
            std::sort(expected.begin(), expected.end());
            std::sort(members.begin(), members.end());
            EXPECT_EQ(members, expected);
        }
    }
}

TEST_F(ManagedVaultAPITest, BodiesCarryTheirValuesInTheServicesForm)
{
    auto api = client();
    std::map<std::string, nlohmann::json> bodies;
    // The raw text is kept beside the parsed body because parsing undoes the escaping checked at
    // the end.
    std::map<std::string, std::string> texts;
    for (const Call& call : calls()) {
        transport->reply(call.success, call.successBody);
        ASSERT_FALSE(run(call, api));
        // fetch and access send no body and so get no entry in either map. Looking one up by name
        // would silently create an empty value.
        if (!call.members.empty()) {
            texts[call.name] = std::string(textOf(transport->requests().back().body));
            bodies[call.name] = nlohmann::json::parse(texts[call.name]);
        }
    }
    EXPECT_EQ(bodies["write"]["action"], "write");
    EXPECT_EQ(bodies["write"]["revision"], 5);
    EXPECT_EQ(bodies["write"]["epoch"], 2);
    // The public key is derived from the device's own key and sent in standard Base64, unlike the
    // vault id and access key, which go through ManagedKeyEncoding.
    EXPECT_EQ(bodies["recover"]["public_key"], Base64::encode(device.publicKey()));
    EXPECT_EQ(bodies["claim"]["public_key"], Base64::encode(device.publicKey()));
    EXPECT_EQ(bodies["claim"]["token"], std::string(43, 'T'));
    EXPECT_EQ(bodies["invite"]["role"], "owner_device");
    EXPECT_EQ(bodies["approve"]["epoch"], 2);
    EXPECT_EQ(bodies["cancelInvite"]["action"], "cancel_invite");
    EXPECT_EQ(bodies["revoke"]["action"], "revoke");
    EXPECT_EQ(bodies["revoke"]["target"],
        (nlohmann::json { { "kind", "device" }, { "device_id", "Dev-ice_ID" } }));
    // The ids keying the envelopes keep their capitals, "-" and "_".
    EXPECT_TRUE(bodies["revoke"]["device_envelopes"].contains("Dev-ice_ID2"));
    // 0xff bytes are "/" in Base64: escaped inside the JSON text, as the writer does.
    EXPECT_NE(texts["write"].find("\\/\\/"), std::string::npos);
    // The 28 bytes of 0xff encode to 37 slashes followed by "w==". Escaped, each slash has a
    // backslash before it and no two touch, so a single unescaped neighbour would be found here.
    EXPECT_EQ(texts["write"].find("//"), std::string::npos);
}

TEST_F(ManagedVaultAPITest, OnlyTheOperationsOwnSuccessStatusIsSuccess)
{
    auto api = client();
    for (const Call& call : calls()) {
        // The list is built per operation because its errors and its wrong success statuses depend
        // on the row. For create, which expects 201, the last two entries become 200 and 202; for
        // fetch, which expects 200, they become 204 and 201.
        const std::pair<int, std::optional<Case>> replies[] = {
            { call.success, std::nullopt },
            { 401, Case::signInRequired },
            { 403, call.forbidden },
            { 409, call.conflict },
            { 302, Case::syncUnavailable },
            { 400, Case::syncUnavailable },
            { 404, Case::syncUnavailable },
            { 500, Case::syncUnavailable },
            // A success status that is not this operation's one.
            { call.success == 200 ? 204 : 200, Case::syncUnavailable },
            { call.success == 201 ? 202 : 201, Case::syncUnavailable },
        };
        for (const auto& [status, error] : replies) {
            SCOPED_TRACE(std::string(call.name) + " " + std::to_string(status));
            // An error status comes with a body that would read as a good revision, so the status
            // alone has to cause the failure.
            transport->reply(status, status == call.success ? call.successBody : revisionReply());
            const auto failure = run(call, api);
            EXPECT_EQ(vaultErrorCase(failure), error);
            // Comparing cases is not enough for a success, as a failure of another type need not
            // have a case. The pointer itself has to be null.
            if (!error) {
                EXPECT_FALSE(failure);
            }
        }
    }
}

TEST_F(ManagedVaultAPITest, ABadVaultIDOrDeviceKeySendsNothing)
{
    auto api = client();
    // The first two are one character too short and one too long. The others keep the length but
    // start with "+" or "/", which belong to standard Base64 and not to its URL form; a slash
    // would also split the address.
    const std::string badIDs[] = {
        vaultID.substr(0, 42),
        vaultID + "A",
        "+" + vaultID.substr(1),
        "/" + vaultID.substr(1),
    };
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        for (const std::string& id : badIDs) {
            EXPECT_EQ(vaultErrorCase(run(call, api, request(id))), Case::syncUnavailable);
        }
        // The vault id is good here, so the failure comes from the 31-byte key, one byte short. It
        // surfaces as HPKEError and is not turned into a VaultError.
        const auto failure = run(call, api, request(vaultID, { Bytes(31, 1), Bytes(32, 2) }));
        EXPECT_THROW(std::rethrow_exception(failure), HPKEError);
    }
    // Ten operations with five bad requests each, and not one reached the transport. This also
    // covers fetch and access, which have no body to build.
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(ManagedVaultAPITest, RepliesAreReadAndChecked)
{
    auto api = client();
    // Runs one fetch and returns its failure, or null. The revision is assigned only after the
    // await succeeds, so a failed fetch leaves the value of an earlier one in place; the later
    // checks therefore look at the failure alone.
    const auto fetch = [&api](std::optional<ManagedVaultRevision>& revision) {
        return TaskRunner::finish(
            [](ManagedVaultAPI& api,
                std::optional<ManagedVaultRevision>& revision) -> QCoro::Task<void> {
                auto pending = api.fetch(request());
                revision = co_await std::move(pending);
            }(api, revision));
    };
    std::optional<ManagedVaultRevision> revision;
    // Uses the camel-case spelling of the envelope's name; the comparison below proves that its 80
    // bytes were still read.
    transport->reply(200, revisionReply("deviceEnvelope"));
    ASSERT_FALSE(fetch(revision));
    EXPECT_EQ(revision,
        (ManagedVaultRevision {
            2, 5, Bytes(40, 0xfb), ManagedVaultRole::owner, Bytes(80, 0x01), Bytes(60, 0x02) }));

    // Read, then refused by its limits.
    transport->reply(200,
        R"({"epoch":6,"revision":5,"ciphertext":")" + Base64::encode(Bytes(28, 1))
            + R"(","role":"owner"})");
    EXPECT_EQ(vaultErrorCase(fetch(revision)), Case::invalidVault);
    // Not read at all: the decoder's own error.
    transport->reply(200, R"({"epoch":1,"revision":1,"role":"owner"})");
    // The ciphertext is missing, so decoding fails before any limit is looked at and the error is
    // not invalidVault.
    EXPECT_THROW(std::rethrow_exception(fetch(revision)), JsonDecodeError);
    transport->reply(200, "not json");
    EXPECT_THROW(std::rethrow_exception(fetch(revision)), JsonDecodeError);
    // The responder builds the reply itself because the flag in its third member is needed. With
    // it set the client reports invalidVault instead of passing the empty body to the decoder,
    // which would end in JsonDecodeError.
    transport->responder = [](const HTTPSRequest&) { return HTTPSReply { 200, {}, true }; };
    EXPECT_EQ(vaultErrorCase(fetch(revision)), Case::invalidVault);
    // Cleared so that the failure scripted next is what the following fetch meets.
    transport->responder = nullptr;

    // A transport failure passes unchanged.
    transport->fail(std::make_exception_ptr(TransportError(TransportError::Kind::timedOut)));
    // The caller can still tell a timeout from a refusal by the service, which would be a
    // VaultError.
    EXPECT_THROW(std::rethrow_exception(fetch(revision)), TransportError);

    // The access list is read without further checks, and a damaged one is the decoder's.
    const auto access = [&api] {
        return TaskRunner::finish([](ManagedVaultAPI& api) -> QCoro::Task<void> {
            auto pending = api.access(request());
            co_await std::move(pending);
        }(api));
    };
    // Epoch and revision of zero are accepted here and left to the caller to judge.
    transport->reply(200, R"({"epoch":0,"revision":0,"devices":[],"invites":[]})");
    EXPECT_FALSE(access());
    // The device entry has a role and nothing else. One incomplete entry makes the whole list
    // fail; it is not skipped.
    transport->reply(200, R"({"epoch":0,"revision":0,"devices":[{"role":"owner"}],"invites":[]})");
    EXPECT_THROW(std::rethrow_exception(access()), JsonDecodeError);
}

} // namespace
} // namespace tallykeep
