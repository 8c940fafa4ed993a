// Feeds arbitrary text to the otpauth:// reader. An account it accepts must hold the invariants of
// a parsed account, and its stored form must read back to it, except for the one documented
// change: an issuer-less name holding ":" is read back split at that ":".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/URIComponents.h"
#include "otp/OTPAuthURI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const std::string_view text = FuzzSupport::textOf(data, size);
    static_cast<void>(URIComponents::parse(text));

    OTPAuthURI account;
    try {
        account = OTPAuthURI::parse(text);
    } catch (const OTPAuthURIError&) {
        return 0;
    }
    check(!account.accountName.empty() && !account.secret.empty());
    check(!account.issuer || !account.issuer->empty());
    check(account.digits >= 6 && account.digits <= 8);
    check(account.period >= 1 && account.period <= 86400);

    const auto stored = account.uriString();
    const bool splitsOnReading
        = !account.issuer && account.accountName.find(':') != std::string::npos;
    try {
        const auto read = OTPAuthURI::parse(stored);
        if (!splitsOnReading) {
            check(read == account);
            check(OTPAuthURIHash {}(read) == OTPAuthURIHash {}(account));
            check(read.uriString() == stored);
        }
    } catch (const OTPAuthURIError& error) {
        check(splitsOnReading && error.errorCase() == OTPAuthURIError::Case::emptyAccountName);
    }
    return 0;
}
