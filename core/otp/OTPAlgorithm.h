// OTPAlgorithm: the hash function of a one-time-password account.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tallykeep {

// The order matters: the native algorithm number is the position plus one.
enum class OTPAlgorithm { sha1, sha256, sha512 };

inline constexpr std::array<OTPAlgorithm, 3> allOTPAlgorithms { OTPAlgorithm::sha1,
    OTPAlgorithm::sha256, OTPAlgorithm::sha512 };

// "SHA1", "SHA256", "SHA512".
std::string_view rawValue(OTPAlgorithm algorithm);
// The exact raw texts only.
std::optional<OTPAlgorithm> otpAlgorithmFromRawValue(std::string_view text);
// The lenient reading of an "algorithm" link parameter: trimmed, upper-cased, "-" and "_" removed.
std::optional<OTPAlgorithm> otpAlgorithmFromQueryValue(std::string_view text);

} // namespace tallykeep
