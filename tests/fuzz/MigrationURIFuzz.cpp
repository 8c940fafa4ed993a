// Feeds arbitrary text to the export-link reader and its Base64 step: the reader may refuse only
// with its own error, and whatever the Base64 step accepts must survive encoding again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "common/Base64.h"
#include "otp/GoogleAuthenticatorMigration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const std::string_view text = FuzzSupport::textOf(data, size);
    try {
        const auto accounts = GoogleAuthenticatorMigration::urisFromMigrationURI(text);
        check(!accounts.empty());
    } catch (const GoogleAuthenticatorMigrationError&) {
    }
    if (const auto decoded = GoogleAuthenticatorMigration::decodeBase64(text)) {
        check(decoded->size() <= size * 3 / 4);
        check(GoogleAuthenticatorMigration::decodeBase64(Base64::encodeURL(*decoded)) == decoded);
    }
    return 0;
}
