// HOTP.generate: the window's text for one code, over quorvane_hotp.
#include "otp/HOTP.h"

#include "quorvane_core.h"

namespace tallykeep::HOTP {

std::string generate(ByteView secret, std::uint64_t counter, OTPAlgorithm algorithm, int digits)
{
    if (digits < 6 || digits > 8 || secret.empty()) {
        return std::string(noCode);
    }
    // The native numbering is the case's position plus one.
    const auto algorithmNumber = static_cast<std::uint32_t>(algorithm) + 1;
    std::int32_t code = quorvane_hotp(
        algorithmNumber, secret.data(), secret.size(), counter, static_cast<std::uint32_t>(digits));
    if (code < 0) {
        return std::string(noCode);
    }
    // Leading zeros are part of the code.
    std::string text(static_cast<std::size_t>(digits), '0');
    for (auto position = text.rbegin(); code > 0; ++position, code /= 10) {
        *position = static_cast<char>('0' + code % 10);
    }
    return text;
}

} // namespace tallykeep::HOTP
