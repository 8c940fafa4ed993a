// OTPAuthURIList: cuts free text (a file, joined QR payloads, a pasted block) into otpauth:// and
// otpauth-migration:// links and reads each one. Text files may hold megabytes of links, so the
// cutting works on bytes and leaves the Unicode rules to the rare lines that need them.
#include "otp/OTPAuthURIList.h"

#include "common/UnicodeText.h"
#include "otp/GoogleAuthenticatorMigration.h"

namespace tallykeep::OTPAuthURIList {
namespace {

// No character outside ASCII lower-cases to a letter of these prefixes (only the Kelvin sign
// lower-cases into ASCII, to "k"), so comparing ASCII letters without case is exact.
constexpr std::string_view linkPrefix = "otpauth://";
constexpr std::string_view migrationPrefix = "otpauth-migration://";

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t index = 0; index < lowerPrefix.size(); ++index) {
        char c = text[index];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerPrefix[index]) {
            return false;
        }
    }
    return true;
}

bool startsWithLink(std::string_view text)
{
    return startsWithIgnoringCase(text, linkPrefix)
        || startsWithIgnoringCase(text, migrationPrefix);
}

// The length of the line break at offset (U+000A to U+000D, U+0085, U+2028, U+2029 in UTF-8),
// or 0. A lead byte never occurs inside another sequence, so matching bytes finds exactly these.
std::size_t lineBreakLength(std::string_view text, std::size_t offset)
{
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte >= 0x0A && byte <= 0x0D) {
        return 1;
    }
    const auto rest = text.substr(offset);
    if (byte == 0xC2 && rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (byte == 0xE2 && (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))) {
        return 3;
    }
    return 0;
}

bool isSpaceOrTabASCII(char c)
{
    return c == ' ' || c == '\t';
}

// Trims spaces and tabs (category Zs and tab); the result views text itself or storage. Almost
// every line starts and ends in ASCII that is no blank; only the others need the Unicode rules.
std::string_view trimmedSpacesAndTabs(std::string_view text, std::string& storage)
{
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        if (first < 0x80 && last < 0x80 && !isSpaceOrTabASCII(text.front())
            && !isSpaceOrTabASCII(text.back())) {
            return text;
        }
    }
    storage = UnicodeText::trimSpacesAndTabs(text);
    return storage;
}

// Cuts one trimmed line at the start of every link. "otpauth://" occurs neither inside itself
// nor inside "otpauth-migration://" and vice versa, so one left-to-right scan finds the starts of
// both kinds in ascending order.
void split(std::string_view line, std::vector<std::string>& links)
{
    std::vector<std::size_t> starts;
    for (std::size_t candidate = 0; candidate < line.size();) {
        if ((line[candidate] | 0x20) != 'o') {
            ++candidate;
            continue;
        }
        const auto rest = line.substr(candidate);
        if (startsWithIgnoringCase(rest, linkPrefix)) {
            starts.push_back(candidate);
            candidate += linkPrefix.size();
        } else if (startsWithIgnoringCase(rest, migrationPrefix)) {
            starts.push_back(candidate);
            candidate += migrationPrefix.size();
        } else {
            ++candidate;
        }
    }
    for (std::size_t index = 0; index < starts.size(); ++index) {
        const auto end = index + 1 < starts.size() ? starts[index + 1] : line.size();
        std::string storage;
        const auto link
            = trimmedSpacesAndTabs(line.substr(starts[index], end - starts[index]), storage);
        if (!link.empty()) {
            links.emplace_back(link);
        }
    }
}

// Appends account when its stored form reads back. A few accounts a link can describe do not
// survive the round trip (no issuer and an account name ending in ":" is read back as an issuer
// with no account name); keeping one would leave a vault entry that no longer loads.
void appendIfStorable(OTPAuthURI account, ImportReport& report)
{
    try {
        static_cast<void>(OTPAuthURI::parse(account.uriString()));
    } catch (const OTPAuthURIError&) {
        ++report.unreadable;
        return;
    }
    report.tokens.push_back(std::move(account));
}

} // namespace

std::vector<std::string> tokens(std::string_view text)
{
    std::vector<std::string> links;
    std::size_t lineStart = 0;
    std::size_t offset = 0;
    while (lineStart <= text.size()) {
        std::size_t breakLength = 0;
        while (offset < text.size()) {
            const auto byte = static_cast<unsigned char>(text[offset]);
            if (byte > 0x0D && byte != 0xC2 && byte != 0xE2) {
                ++offset;
            } else if ((breakLength = lineBreakLength(text, offset)) == 0) {
                ++offset;
            } else {
                break;
            }
        }
        std::string storage;
        const auto line = trimmedSpacesAndTabs(text.substr(lineStart, offset - lineStart), storage);
        if (startsWithLink(line)) {
            split(line, links);
        }
        if (offset >= text.size()) {
            break;
        }
        offset += breakLength;
        lineStart = offset;
    }
    return links;
}

ImportReport importReport(std::string_view text)
{
    ImportReport report;
    for (const auto& link : tokens(text)) {
        // Every link begins with its prefix: a piece starts where a prefix was found.
        try {
            if (startsWithIgnoringCase(link, migrationPrefix)) {
                for (auto& account : GoogleAuthenticatorMigration::urisFromMigrationURI(link)) {
                    appendIfStorable(std::move(account), report);
                }
            } else {
                appendIfStorable(OTPAuthURI::parse(link), report);
            }
        } catch (const OTPAuthURIError&) {
            ++report.unreadable;
        } catch (const GoogleAuthenticatorMigrationError&) {
            ++report.unreadable;
        }
    }
    return report;
}

} // namespace tallykeep::OTPAuthURIList
