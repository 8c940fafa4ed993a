// The service's revision reply: read from snake_case (or camel case) member names, and refused
// outside the limits every device relies on.
#include <gtest/gtest.h>

#include <string>

#include "VaultErrorCase.h"
#include "common/Base64.h"
#include "errors/VaultError.h"
#include "managed/ManagedVaultCreate.h"
#include "managed/ManagedVaultRevision.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Sits on the lower limits: epoch and revision 1, a ciphertext of 28 bytes, and envelopes of
// exactly 80 and 60 bytes. A case that alters one field therefore fails for that field alone.
ManagedVaultRevision valid()
{
    return { 1, 1, Bytes(28, 0x01), ManagedVaultRole::owner, Bytes(80, 0x02), Bytes(60, 0x03) };
}

TEST(ManagedVaultRevision, ValidateAcceptsExactlyTheLimits)
{
    // The largest signed 64-bit value, 2^63 - 1. Being unsigned, top + 1 is well defined and gives
    // the first refused revision.
    constexpr std::uint64_t top = 9223372036854775807ULL;
    // The changes are plain function pointers, which works because the lambdas capture nothing;
    // they can still read top since it is a constexpr constant.
    const struct {
        const char* name;
        void (*change)(ManagedVaultRevision&);
        bool accepted;
    } cases[] = {
        { "smallest", [](ManagedVaultRevision&) {}, true },
        { "epoch 0", [](ManagedVaultRevision& r) { r.epoch = 0; }, false },
        { "revision below epoch",
            [](ManagedVaultRevision& r) {
                // A revision may equal its epoch, as 1 and 1 do in the smallest case, but may not
                // be lower. Here 4 under epoch 5 is refused.
                r.epoch = 5;
                r.revision = 4;
            },
            false },
        { "revision 2^63 - 1 at epoch 1", [](ManagedVaultRevision& r) { r.revision = top; }, true },
        { "revision 2^63", [](ManagedVaultRevision& r) { r.revision = top + 1; }, false },
        { "revision 2^64 - 1", [](ManagedVaultRevision& r) { r.revision = ~0ULL; }, false },
        { "ciphertext 27 bytes", [](ManagedVaultRevision& r) { r.ciphertext.resize(27); }, false },
        { "ciphertext 524288 bytes", [](ManagedVaultRevision& r) { r.ciphertext.resize(524288); },
            true },
        { "ciphertext 524289 bytes", [](ManagedVaultRevision& r) { r.ciphertext.resize(524289); },
            false },
        { "device envelope 79 bytes", [](ManagedVaultRevision& r) { r.deviceEnvelope->resize(79); },
            false },
        { "device envelope 81 bytes", [](ManagedVaultRevision& r) { r.deviceEnvelope->resize(81); },
            false },
        { "recovery envelope 61 bytes",
            [](ManagedVaultRevision& r) { r.recoveryEnvelope->resize(61); }, false },
        { "recovery envelope 59 bytes",
            [](ManagedVaultRevision& r) { r.recoveryEnvelope->resize(59); }, false },
        { "no envelopes",
            [](ManagedVaultRevision& r) {
                // Either envelope may be absent, but one that is present must have its exact
                // length: 80 bytes for the device, 60 for recovery.
                r.deviceEnvelope.reset();
                r.recoveryEnvelope.reset();
            },
            true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh copy for each case keeps one change from leaking into the next.
        ManagedVaultRevision revision = valid();
        testCase.change(revision);
        if (testCase.accepted) {
            EXPECT_NO_THROW(revision.validate());
        } else {
            EXPECT_EQ(vaultErrorOf([&] { revision.validate(); }), VaultError::Case::invalidVault);
        }
    }
}

TEST(ManagedVaultRevision, ReadsSnakeCaseCamelCaseAndMissingOrNullEnvelopes)
{
    // Bytes of 0xff turn into '/' in standard Base64, where the URL alphabet would write '_', so
    // the sample also fixes which alphabet the reader takes.
    const std::string ciphertext = Base64::encode(Bytes(28, 0xff));
    const std::string envelope = Base64::encode(Bytes(80, 0x02));
    const auto snake = Json::decode<ManagedVaultRevision>(R"({"epoch":2,"revision":7,)"
                                                          R"("ciphertext":")"
        + ciphertext + R"(","role":"editor","device_envelope":")" + envelope
        + R"(","recovery_envelope":null})");
    // The null recovery envelope is read as absent. The camel-case text below leaves the member
    // out altogether and has to compare equal, so null and missing mean the same.
    EXPECT_EQ(snake,
        (ManagedVaultRevision {
            2, 7, Bytes(28, 0xff), ManagedVaultRole::editor, Bytes(80, 0x02), std::nullopt }));
    const auto camel = Json::decode<ManagedVaultRevision>(R"({"epoch":2,"revision":7,)"
                                                          R"("ciphertext":")"
        + ciphertext + R"(","role":"editor","deviceEnvelope":")" + envelope + R"("})");
    EXPECT_EQ(camel, snake);

    // In order: no epoch, an unknown role, a negative epoch, Base64 without its padding, and an
    // array in place of the object.
    for (const std::string refused : {
             R"({"revision":7,"ciphertext":"AA==","role":"owner"})",
             R"({"epoch":2,"revision":7,"ciphertext":"AA==","role":"owner_device"})",
             R"({"epoch":-1,"revision":7,"ciphertext":"AA==","role":"owner"})",
             R"({"epoch":2,"revision":7,"ciphertext":"AA","role":"owner"})",
             R"([])",
         }) {
        SCOPED_TRACE(refused);
        // Faults of form throw JsonDecodeError while reading; the limits tested above are reported
        // as VaultError by validate().
        EXPECT_THROW(Json::decode<ManagedVaultRevision>(refused), JsonDecodeError);
    }
}

TEST(ManagedVaultCreate, WritesTheServicesMemberNames)
{
    // The proof has 43 characters, the length of 32 bytes in unpadded Base64. The device
    // envelope's 0xff bytes guarantee slashes for the escaping check at the end.
    const ManagedVaultCreate body { Bytes(32, 0xfb), Bytes(80, 0xff), std::string(43, 'P'),
        Bytes(60, 0xfe), Bytes(28, 0xfd) };
    const nlohmann::json json = body.toJson();
    // The exact count makes an added member fail here, even if the five looked up below are right.
    EXPECT_EQ(json.size(), 5U);
    EXPECT_EQ(json.at("public_key"), Base64::encode(body.publicKey));
    EXPECT_EQ(json.at("device_envelope"), Base64::encode(body.deviceEnvelope));
    // The proof is already text and is written as it stands; encoding it like the byte fields
    // would change what the service receives.
    EXPECT_EQ(json.at("recovery_proof"), body.recoveryProof);
    EXPECT_EQ(json.at("recovery_envelope"), Base64::encode(body.recoveryEnvelope));
    EXPECT_EQ(json.at("ciphertext"), Base64::encode(body.ciphertext));
    // The writer escapes every "/" of the Base64 text.
    EXPECT_NE(Json::write(json).find("\\/"), std::string::npos);
}

} // namespace
} // namespace tallykeep
