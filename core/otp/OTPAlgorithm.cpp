// OTPAlgorithm: the raw texts and the lenient reading of a link's "algorithm" parameter.
#include "otp/OTPAlgorithm.h"

#include <algorithm>
#include <string>

#include "common/UnicodeText.h"

namespace tallykeep {
namespace {

using UnicodeText::isASCII;

// Full Unicode upper-casing matters beyond ASCII: "ſ" (long s) upper-cases to "S", so "ſha1"
// names SHA1.
std::string uppercased(std::string_view text)
{
    if (!isASCII(text)) {
        return UnicodeText::uppercased(text);
    }
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

} // namespace

std::string_view rawValue(OTPAlgorithm algorithm)
{
    switch (algorithm) {
    case OTPAlgorithm::sha1:
        return "SHA1";
    case OTPAlgorithm::sha256:
        return "SHA256";
    case OTPAlgorithm::sha512:
        return "SHA512";
    }
    return "SHA1";
}

std::optional<OTPAlgorithm> otpAlgorithmFromRawValue(std::string_view text)
{
    for (const auto algorithm : allOTPAlgorithms) {
        if (rawValue(algorithm) == text) {
            return algorithm;
        }
    }
    return std::nullopt;
}

std::optional<OTPAlgorithm> otpAlgorithmFromQueryValue(std::string_view text)
{
    auto name = uppercased(UnicodeText::trimWhitespaceAndNewlines(text));
    std::erase_if(name, [](char c) { return c == '-' || c == '_'; });
    return otpAlgorithmFromRawValue(name);
}

} // namespace tallykeep
