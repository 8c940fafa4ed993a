// Feeds arbitrary text to the link-list import. It never throws, every link it cuts out starts
// with a link prefix, and every account it returns has a stored form that reads back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "otp/OTPAuthURIList.h"

namespace {

bool startsWithLinkPrefix(std::string_view link)
{
    std::string lower(link.substr(0, 20));
    for (char& c : lower) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower.starts_with("otpauth://") || lower.starts_with("otpauth-migration://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const std::string_view text = FuzzSupport::textOf(data, size);
    const auto links = OTPAuthURIList::tokens(text);
    for (const auto& link : links) {
        check(startsWithLinkPrefix(link));
    }
    const auto report = OTPAuthURIList::importReport(text);
    check(report.unreadable >= 0);
    for (const auto& account : report.tokens) {
        try {
            static_cast<void>(OTPAuthURI::parse(account.uriString()));
        } catch (const OTPAuthURIError&) {
            check(false);
        }
    }
    return 0;
}
