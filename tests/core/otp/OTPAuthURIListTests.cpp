// OTPAuthURIList: which lines count as links, how a line is cut into links, and how the import
// counts what it could not read.
#include <gtest/gtest.h>

#include "MigrationPayloadBuilder.h"
#include "otp/OTPAuthURIList.h"

using namespace tallykeep;
using tallykeep::test::MigrationPayloadBuilder;

namespace {

// Sixteen Base32 characters carry 80 bits, the ten bytes that alice() lists. The link names no
// algorithm, digits or period, so reading it also exercises the defaults.
const std::string aliceLink = "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV";
// The label has no ":", so this account has no issuer. Its eight digits set it apart from the
// default of six.
const std::string bobLink = "otpauth://totp/bob?secret=MZXW6YTB&digits=8";

OTPAuthURI alice()
{
    return { "ACME", "alice", bytesOf("Hello!\xDE\xAD\xBE\xEF"), OTPAlgorithm::sha1, 6, 30 };
}

OTPAuthURI bob()
{
    return { std::nullopt, "bob", bytesOf("fooba"), OTPAlgorithm::sha1, 8, 30 };
}

// The secret is given as raw bytes, not Base32, because an export payload carries it that way.
// SHA-1, six digits and 30 seconds are what the tests expect for entries built with the default
// arguments.
OTPAuthURI exported(std::string_view secret, std::string name, std::optional<std::string> issuer)
{
    return { std::move(issuer), std::move(name), bytesOf(secret), OTPAlgorithm::sha1, 6, 30 };
}

OTPAuthURIList::ImportReport report(std::vector<OTPAuthURI> tokens, int unreadable)
{
    return { std::move(tokens), unreadable };
}

} // namespace

TEST(OTPAuthURIList, FindsLinksOnlyAtTheStartOfALine)
{
    // A line counts when a link comes first after trimming, which includes wide blanks such as
    // U+3000 and U+2003. Text ahead of the link, as in "Link: ", makes the line ignored, not
    // unreadable. Links that share a line are split even without a blank between them, and
    // duplicates are kept. U+0085, U+2028, U+2029, vertical tab and form feed end a line too. In
    // the last case the bare prefix and the secret "0", which is not a Base32 character, each
    // count as unreadable.
    const struct {
        std::string text;
        OTPAuthURIList::ImportReport expected;
    } cases[] = {
        { "", report({}, 0) },
        { "no links here\n\n  \t\nhttps://example.com/otpauth://x", report({}, 0) },
        { "OTPAUTH://TOTP/ACME:alice?secret=JBFHX9CSUMMI2IFV", report({ alice() }, 0) },
        { " \t" + aliceLink + "\t ", report({ alice() }, 0) },
        { "\xE3\x80\x80\xC2\xA0" + aliceLink + "\xE2\x80\x83", report({ alice() }, 0) },
        { "Link: " + aliceLink + "\n" + bobLink, report({ bob() }, 0) },
        { aliceLink + " " + bobLink, report({ alice(), bob() }, 0) },
        { aliceLink + bobLink, report({ alice(), bob() }, 0) },
        { aliceLink + "\n" + aliceLink, report({ alice(), alice() }, 0) },
        { aliceLink + "\xC2\x85" + bobLink + "\xE2\x80\xA8" + aliceLink + "\xE2\x80\xA9" + bobLink
                + "\x0B" + aliceLink + "\x0C" + bobLink,
            report({ alice(), bob(), alice(), bob(), alice(), bob() }, 0) },
        { "otpauth://\n" + bobLink + "\notpauth://totp/bob?secret=0", report({ bob() }, 2) },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(OTPAuthURIList::importReport(testCase.text), testCase.expected) << testCase.text;
    }
}

TEST(OTPAuthURIList, CarriageReturnLineFeedReadsLikeLineFeed)
{
    const auto text = "# exported\n" + aliceLink + "\n \n" + bobLink + "\n";
    std::string crlf;
    // Each "\n" becomes "\r\n" and other characters are copied, so the blank line " " turns into "
    // \r" before its line feed.
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(OTPAuthURIList::importReport(crlf), OTPAuthURIList::importReport(text));
    // Equality with the plain text would also hold if both reports were empty, so the content is
    // checked as well.
    EXPECT_EQ(OTPAuthURIList::importReport(crlf), report({ alice(), bob() }, 0));
}

TEST(OTPAuthURIList, CutsALineAtEveryPrefixInAnyCase)
{
    const std::vector<std::string> expected { "otpauth://a", "OTPAUTH-MIGRATION://b?data=x",
        "Otpauth://c?x=otpauth:/", "otpauth://", "otpauth-migration://" };
    EXPECT_EQ(OTPAuthURIList::tokens("otpauth://a \t OTPAUTH-MIGRATION://b?data=xOtpauth://c?x="
                                     "otpauth:/\xE3\x80\x80otpauth://otpauth-migration://\n"
                                     "notpauth://d"),
        expected);
}

TEST(OTPAuthURIList, CountsEachUnreadableLinkOnceAndKeepsGoing)
{
    // "%21" decodes to "!", which is outside the Base64 alphabet, so the export as a whole cannot
    // be read and counts once. The other bad link fails on the "1" in its secret, which Base32
    // lacks.
    const auto damagedExport = "otpauth-migration://offline?data=%21%21%21";
    const auto text
        = aliceLink + "\notpauth://totp/x?secret=JBSW1\n" + damagedExport + "\n" + bobLink;
    EXPECT_EQ(OTPAuthURIList::importReport(text), report({ alice(), bob() }, 2));
}

TEST(OTPAuthURIList, ExportLinksContributeTheirAccountsInPayloadOrder)
{
    MigrationPayloadBuilder payload;
    payload.addEntry(MigrationPayloadBuilder::entry("s1", "one", "Issuer"))
        .addEntry(MigrationPayloadBuilder::entry("s2", "Two:two", "Two"))
        .addEntry(MigrationPayloadBuilder::entry("s3", "three"));
    // The export comes first in the text, so its three accounts precede alice. The name "Two:two"
    // is expected as "two" because its prefix repeats the issuer, and the third entry, built
    // without an issuer, must have none instead of an empty one.
    const auto text = "  " + payload.link() + "\n" + aliceLink;
    const auto expected = report({ exported("s1", "one", "Issuer"), exported("s2", "two", "Two"),
                                     exported("s3", "three", std::nullopt), alice() },
        0);
    EXPECT_EQ(OTPAuthURIList::importReport(text), expected);
}

TEST(OTPAuthURIList, CountsAnAccountWhoseStoredFormDoesNotReadBack)
{
    // Read on its own the link gives account "x:" without issuer; stored, that becomes the label
    // "x%3A", which reads as issuer "x" with no account name.
    const std::string colonLink = "otpauth://totp/:x%3A?secret=JBFHX9CSUMMI2IFV";
    EXPECT_EQ(OTPAuthURI::parse(colonLink).accountName, "x:");
    // The parser accepts this link, but the import drops the account and counts it, then goes on
    // to the next line.
    EXPECT_EQ(OTPAuthURIList::importReport(colonLink + "\n" + bobLink), report({ bob() }, 1));

    MigrationPayloadBuilder payload;
    payload.addEntry(MigrationPayloadBuilder::entry("s1", "one"))
        .addEntry(MigrationPayloadBuilder::entry("s2", "x:"))
        .addEntry(MigrationPayloadBuilder::entry("s3", " : "))
        .addEntry(MigrationPayloadBuilder::entry("s4", "four"));
    // Inside an export the count is per account, not per link: two entries are refused and their
    // neighbours stay. The name " : " trims to ":", which leaves both sides of the split blank.
    EXPECT_EQ(OTPAuthURIList::importReport(payload.link()),
        report({ exported("s1", "one", std::nullopt), exported("s4", "four", std::nullopt) }, 2));
}

TEST(OTPAuthURIList, RefusesLinksThatAreNotUtf8)
{
    // 0xC3 opens a two-byte sequence, but "?" cannot continue it. The bad byte spoils its own line
    // and leaves the next one readable.
    EXPECT_EQ(OTPAuthURIList::importReport("otpauth://totp/a\xC3?secret=JBSWY3DP\n" + bobLink),
        report({ bob() }, 1));
}
