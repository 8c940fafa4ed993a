// The cost of one code: HOTP.generate beside liboath's TOTP (the baseline) and beside a bare
// HMAC with truncation over an already keyed OpenSSL MAC context (the floor: no key schedule,
// no text).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <ctime>
#include <liboath/oath.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <string>

#include "otp/HOTP.h"

namespace {

// Three benchmarks make a six-digit SHA-1 code from one 20-byte secret, walking the same times
// from firstTime. Each iteration adds a whole period, so the counter rises by one and every code
// is computed for a new message. liboath divides the time by the period itself, while the other
// two pass the counter: 1,700,000,000 / 30 gives 56,666,666 on the first iteration.
const std::string secret = "12345678901234567890";
constexpr std::time_t period = 30;
constexpr std::time_t firstTime = 1'700'000'000;

void codeGenerationLiboathBaseline(benchmark::State& state)
{
    // A function may be run several times by the library as it settles on an iteration count. The
    // static keeps initialisation to the first run and its result for the later ones.
    static const int initialised = oath_init();
    if (initialised != OATH_OK) {
        state.SkipWithError("oath_init failed");
        return;
    }
    // Six digits and the terminating null.
    char code[7];
    std::time_t now = firstTime;
    for (auto _ : state) {
        oath_totp_generate(secret.data(), secret.size(), now, period, 0, 6, code);
        benchmark::DoNotOptimize(code);
        now += period;
    }
}
BENCHMARK(codeGenerationLiboathBaseline);

void codeGenerationHmacFloor(benchmark::State& state)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    char digestName[] = "SHA1";
    const OSSL_PARAM params[]
        = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
              OSSL_PARAM_construct_end() };
    // The key goes in before the loop, which keeps its schedule out of the measured time.
    EVP_MAC_init(
        context, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), params);
    std::time_t now = firstTime;
    for (auto _ : state) {
        const auto counter = static_cast<std::uint64_t>(now / period);
        unsigned char message[8];
        for (int index = 0; index < 8; ++index) {
            // The counter is written most significant byte first: 56,666,666 is 0x0360aa2a, so the
            // message is 00 00 00 00 03 60 aa 2a.
            message[index] = static_cast<unsigned char>(counter >> (56 - 8 * index));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        std::size_t length = 0;
        // A finished context needs a new init before the next message, and the null key keeps the
        // one already set.
        EVP_MAC_init(context, nullptr, 0, nullptr);
        EVP_MAC_update(context, message, sizeof message);
        EVP_MAC_final(context, digest, &length, sizeof digest);
        // The low four bits of the last byte choose an offset from 0 to 15. Four bytes from 15 end
        // at byte 18, inside the 20-byte SHA-1 digest.
        const unsigned char* chosen = digest + (digest[length - 1] & 0x0f);
        const std::uint32_t number = (std::uint32_t(chosen[0] & 0x7f) << 24)
            | (std::uint32_t(chosen[1]) << 16) | (std::uint32_t(chosen[2]) << 8) | chosen[3];
        benchmark::DoNotOptimize(number % 1'000'000);
        now += period;
    }
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
}
BENCHMARK(codeGenerationHmacFloor);

void codeGenerationHotpGenerate(benchmark::State& state)
{
    const tallykeep::ByteView secretBytes = tallykeep::viewOf(secret);
    std::time_t now = firstTime;
    for (auto _ : state) {
        const auto counter = static_cast<std::uint64_t>(now / period);
        std::string code
            = tallykeep::HOTP::generate(secretBytes, counter, tallykeep::OTPAlgorithm::sha1, 6);
        benchmark::DoNotOptimize(code);
        now += period;
    }
}
BENCHMARK(codeGenerationHotpGenerate);

} // namespace
