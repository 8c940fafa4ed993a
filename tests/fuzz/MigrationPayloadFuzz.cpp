// Feeds arbitrary bytes to the export payload reader: it may refuse only with its own error, and
// every account it returns must hold the invariants an account read from a link holds.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/UnicodeText.h"
#include "otp/GoogleAuthenticatorMigration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    try {
        const auto accounts = GoogleAuthenticatorMigration::urisFromPayload(ByteView(data, size));
        for (const auto& account : accounts) {
            check(!account.secret.empty() && account.secret.size() <= size);
            check(!account.accountName.empty() && UnicodeText::isValidUTF8(account.accountName));
            check(!account.issuer
                || (!account.issuer->empty() && UnicodeText::isValidUTF8(*account.issuer)));
            check(account.digits == 6 || account.digits == 8);
            check(account.period == 30);
        }
    } catch (const GoogleAuthenticatorMigrationError& error) {
        check(error.errorCase() == GoogleAuthenticatorMigrationError::Case::malformedPayload);
    }
    return 0;
}
