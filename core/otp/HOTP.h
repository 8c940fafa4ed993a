// HOTP.generate: the text the codes window shows for an account and counter (RFC 4226). Never
// fails: every refusal is the dash "–".
#pragma once

#include <cstdint>
#include <string>

#include "common/Bytes.h"
#include "otp/OTPAlgorithm.h"

namespace tallykeep::HOTP {

inline constexpr std::string_view noCode = "\u2013";

std::string generate(ByteView secret, std::uint64_t counter, OTPAlgorithm algorithm, int digits);

} // namespace tallykeep::HOTP
