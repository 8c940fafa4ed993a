// Sealing and opening a vault-sized 512 KiB beside bare EVP AES-256-GCM over the same bytes into
// a buffer made once (the baseline).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <openssl/evp.h>
#include <vector>

#include "crypto/VaultCipher.h"

namespace {

// Four benchmarks work on one fixture: a seal and an open, each through bare EVP and through
// VaultCipher. The bare pair shares bareGcm, which keeps ciphertext and tag apart, while the
// VaultCipher pair passes a single box from seal to open. Inputs for the open benchmarks are
// sealed before the loop, so their timing covers opening only.
constexpr std::size_t payloadSize = 512 * 1024;

struct SealFixture {
    tallykeep::Bytes plaintext = tallykeep::Bytes(payloadSize, 0x42);
    tallykeep::Bytes key = tallykeep::Bytes(32, 0x17);
    tallykeep::Bytes context = tallykeep::bytesOf("io.example.bench/vault/v1");
    // Only the bare pass takes this nonce; VaultCipher::seal is called without one. Its 12 bytes
    // are GCM's default length, so bareGcm sets no IV length.
    tallykeep::Bytes nonce = tallykeep::Bytes(12, 0x09);
};

const EVP_CIPHER* aes256gcm()
{
    // Fetched on the first call and kept for the life of the process, so later passes skip the
    // provider lookup.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

// One bare GCM pass: 1 on success (for decryption: the tag matched).
int bareGcm(const SealFixture& fixture, bool encrypting, const std::uint8_t* input,
    std::uint8_t* output, std::uint8_t* tag)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int ok = EVP_CipherInit_ex2(context, aes256gcm(), fixture.key.data(), fixture.nonce.data(),
        encrypting ? 1 : 0, nullptr);
    // A null output marks these bytes as additional authenticated data: the tag covers them but
    // nothing is written. They must go in before the payload.
    ok &= EVP_CipherUpdate(context, nullptr, &length, fixture.context.data(),
        static_cast<int>(fixture.context.size()));
    ok &= EVP_CipherUpdate(context, output, &length, input, static_cast<int>(payloadSize));
    if (!encrypting) {
        // The expected tag has to be set before the final call, which is where decryption compares
        // it.
        ok &= EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag);
    }
    // GCM writes no bytes here, as it has no padding; the call finishes the tag or checks it.
    ok &= EVP_CipherFinal_ex(context, output + payloadSize, &length);
    if (encrypting) {
        // The tag exists only once the final call has run.
        ok &= EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    }
    EVP_CIPHER_CTX_free(context);
    return ok;
}

void sealBareEvpBaseline(benchmark::State& state)
{
    SealFixture fixture;
    // Ciphertext fills the first 524288 bytes and the tag the last 16.
    std::vector<std::uint8_t> output(payloadSize + 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bareGcm(fixture, true, fixture.plaintext.data(), output.data(), &output[payloadSize]));
        benchmark::ClobberMemory();
    }
    // Counts payload bytes only, without the tag, so all four throughput figures compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadSize));
}
BENCHMARK(sealBareEvpBaseline);

void sealVaultCipher(benchmark::State& state)
{
    SealFixture fixture;
    for (auto _ : state) {
        tallykeep::Bytes box
            = tallykeep::VaultCipher::seal(fixture.plaintext, fixture.key, fixture.context);
        benchmark::DoNotOptimize(box.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadSize));
}
BENCHMARK(sealVaultCipher);

void openBareEvpBaseline(benchmark::State& state)
{
    SealFixture fixture;
    std::vector<std::uint8_t> sealed(payloadSize + 16);
    bareGcm(fixture, true, fixture.plaintext.data(), sealed.data(), &sealed[payloadSize]);
    std::vector<std::uint8_t> output(payloadSize + 16);
    for (auto _ : state) {
        if (bareGcm(fixture, false, sealed.data(), output.data(), &sealed[payloadSize]) != 1) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("tag mismatch");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadSize));
}
BENCHMARK(openBareEvpBaseline);

void openVaultCipher(benchmark::State& state)
{
    SealFixture fixture;
    const tallykeep::Bytes box
        = tallykeep::VaultCipher::seal(fixture.plaintext, fixture.key, fixture.context);
    for (auto _ : state) {
        tallykeep::Bytes plaintext
            = tallykeep::VaultCipher::open(box, fixture.key, fixture.context);
        benchmark::DoNotOptimize(plaintext.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadSize));
}
BENCHMARK(openVaultCipher);

} // namespace
