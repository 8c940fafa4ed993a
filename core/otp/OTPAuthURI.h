// OTPAuthURI: one time-based one-time-password account, read from and written as an otpauth://
// link. The written link is the only stored form of an account, so reader and writer are exact
// inverses for everything the writer produces.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "otp/OTPAlgorithm.h"

namespace tallykeep {

class OTPAuthURIError : public std::runtime_error {
public:
    enum class Case {
        unsupportedScheme,
        unsupportedType,
        unsupportedAlgorithm,
        invalidDigits,
        invalidPeriod,
        malformedURI,
        counterBasedNotSupported,
        missingSecret,
        invalidSecret,
        emptyAccountName,
    };

    // payload: the scheme or host (lower-cased) or the trimmed parameter value, for the cases
    // that carry one; ignored by the others.
    explicit OTPAuthURIError(Case errorCase, std::string payload = {});

    Case errorCase() const noexcept { return m_case; }
    const std::string& payload() const noexcept { return m_payload; }
    std::string errorDescription() const { return what(); }

    bool operator==(const OTPAuthURIError& other) const
    {
        return m_case == other.m_case && m_payload == other.m_payload;
    }

    static std::string message(Case errorCase, const std::string& payload);

private:
    Case m_case;
    std::string m_payload;
};

struct OTPAuthURI {
    std::optional<std::string> issuer;
    std::string accountName;
    Bytes secret;
    OTPAlgorithm algorithm = OTPAlgorithm::sha1;
    int digits = 6;
    int period = 30;

    // Reads an otpauth:// link; throws OTPAuthURIError.
    static OTPAuthURI parse(std::string_view text);

    // The stored otpauth:// form.
    SecureString uriString() const;

    // Texts compare as canonically equivalent Unicode; all six fields count.
    bool operator==(const OTPAuthURI& other) const;
};

struct OTPAuthURIHash {
    std::size_t operator()(const OTPAuthURI& account) const;
};

} // namespace tallykeep
