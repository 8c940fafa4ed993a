// A participant's read of a full share: verifying a signed manifest of 64 grants and opening this
// device's grant, beside the baseline of one bare Ed25519 verification of the same signed bytes
// (OpenSSL's EVP) plus one envelope opened with ManagedDevice::open. The last benchmark runs both
// in every iteration and reports their ratio, which holds steady while a shared machine's load
// drifts; compare medians of --benchmark_repetitions=10.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <openssl/evp.h>
#include <string>

#include "cloudkit/CloudKitLabels.h"
#include "cloudkit/CloudKitShareManifest.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "crypto/Ed25519.h"
#include "managed/ManagedDevice.h"

namespace {

using namespace tallykeep;

constexpr std::size_t grantCount = 64;
constexpr auto purpose = ManagedDevice::KeyPurpose::cloudKitShareDevice;

struct FullShare {
    std::string vaultID = "vault-" + std::string(64, 'e');
    Bytes signingKey = Bytes(32, 0x42);
    Bytes ownerKey = Ed25519::publicKey(signingKey);
    Bytes shareKey = Bytes(32, 0x5A);
    // The device whose grant is read: the last one in device id order, so the walk is longest.
    ManagedDevice device;
    std::optional<std::string> iCloudAccount;
    SignedCloudKitShareManifest signedManifest;
    Bytes envelope;
    Bytes signatureInput;

    FullShare()
    {
        CloudKitShareManifest manifest { vaultID, 3, 9, {} };
        const std::optional<std::string> app = "app";
        std::string lastID;
        for (std::size_t n = 0; n < grantCount; ++n) {
            ManagedDevice member { Bytes(32, static_cast<std::uint8_t>(n + 1)), Bytes(32, 0) };
            const Bytes publicKey = member.publicKey();
            const std::string deviceID = ManagedDevice::deviceID(publicKey);
            const std::optional<std::string> icloud = "icloud-" + std::to_string(n);
            manifest.grants.push_back({ CloudKitShareGrant::identityDigest(app, icloud), deviceID,
                publicKey, ManagedVaultRole::editor,
                ManagedDevice::seal(shareKey, publicKey, deviceID, vaultID, 3, purpose),
                Bytes(32, 7) });
            if (deviceID > lastID) {
                lastID = deviceID;
                device = member;
                iCloudAccount = icloud;
                envelope = manifest.grants.back().envelope;
            }
        }
        std::sort(manifest.grants.begin(), manifest.grants.end(),
            [](const auto& a, const auto& b) { return a.deviceID < b.deviceID; });
        signedManifest = SignedCloudKitShareManifest::sign(manifest, signingKey);
        signatureInput = bytesOf(CloudKitLabels::manifestSignature);
        signatureInput.push_back(0x00);
        signatureInput.insert(
            signatureInput.end(), signedManifest.payload.begin(), signedManifest.payload.end());
    }
};

const FullShare& fullShare()
{
    static const FullShare share;
    return share;
}

bool bareEd25519Verify(const FullShare& share)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, share.ownerKey.data(), share.ownerKey.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
        EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), share.signedManifest.signature.data(),
               share.signedManifest.signature.size(), share.signatureInput.data(),
               share.signatureInput.size())
        == 1;
}

void verifyAndOpenBareBaseline(benchmark::State& state)
{
    const FullShare& share = fullShare();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bareEd25519Verify(share));
        Bytes key = share.device.open(share.envelope, share.vaultID, 3, purpose);
        benchmark::DoNotOptimize(key.data());
    }
}
BENCHMARK(verifyAndOpenBareBaseline)->Unit(benchmark::kMicrosecond);

void verifyManifestAndOpenGrant(benchmark::State& state)
{
    const FullShare& share = fullShare();
    const std::optional<std::string> app = "app";
    for (auto _ : state) {
        const auto manifest = share.signedManifest.verify(share.ownerKey, share.vaultID, 9);
        auto granted = manifest.key(share.device, app, share.iCloudAccount);
        benchmark::DoNotOptimize(granted.key.data());
    }
}
BENCHMARK(verifyManifestAndOpenGrant)->Unit(benchmark::kMicrosecond);

// Both in turn in every iteration, so that a machine whose load changes during the run weighs
// on both alike; reports each mean and their ratio.
void verifyManifestAndOpenGrantAgainstBaseline(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const FullShare& share = fullShare();
    const std::optional<std::string> app = "app";
    Clock::duration baseline {};
    Clock::duration measured {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(bareEd25519Verify(share));
        Bytes bareKey = share.device.open(share.envelope, share.vaultID, 3, purpose);
        benchmark::DoNotOptimize(bareKey.data());
        const auto middle = Clock::now();
        const auto manifest = share.signedManifest.verify(share.ownerKey, share.vaultID, 9);
        auto granted = manifest.key(share.device, app, share.iCloudAccount);
        benchmark::DoNotOptimize(granted.key.data());
        const auto end = Clock::now();
        baseline += middle - start;
        measured += end - middle;
    }
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count()
            / static_cast<double>(state.iterations());
    };
    state.counters["baseline_us"] = microseconds(baseline);
    state.counters["measured_us"] = microseconds(measured);
    state.counters["ratio"] = microseconds(measured) / microseconds(baseline);
}
BENCHMARK(verifyManifestAndOpenGrantAgainstBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
