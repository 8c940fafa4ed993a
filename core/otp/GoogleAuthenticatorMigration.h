// Reads the otpauth-migration:// export links of a phone authenticator: a Base64 protocol-buffer
// payload of OTP-parameter entries. Only time-based entries become accounts.
#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/Bytes.h"
#include "otp/OTPAuthURI.h"

namespace tallykeep {

class GoogleAuthenticatorMigrationError : public std::runtime_error {
public:
    enum class Case { notMigrationURI, missingData, invalidData, malformedPayload, noTOTPAccounts };

    explicit GoogleAuthenticatorMigrationError(Case errorCase);

    Case errorCase() const noexcept { return m_case; }
    std::string errorDescription() const { return what(); }
    bool operator==(const GoogleAuthenticatorMigrationError& other) const
    {
        return m_case == other.m_case;
    }

    static std::string message(Case errorCase);

private:
    Case m_case;
};

namespace GoogleAuthenticatorMigration {

std::vector<OTPAuthURI> urisFromMigrationURI(std::string_view text);
std::vector<OTPAuthURI> urisFromPayload(ByteView payload);
std::optional<Bytes> decodeBase64(std::string_view text);

} // namespace GoogleAuthenticatorMigration

} // namespace tallykeep
