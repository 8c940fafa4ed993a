// OTPAuthURI: reading otpauth:// links (accepted forms, the error of each step and the order of
// the steps), the stored form, and that writing then reading gives the account back.
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "common/UnicodeText.h"
#include "otp/Base32.h"
#include "otp/OTPAuthURI.h"

using namespace tallykeep;
using Case = OTPAuthURIError::Case;

namespace {

// The bytes that JBSWY3DPEHPK3PXP decodes to. The reader and writer tests share them.
const Bytes helloSecret = bytesOf("Hello!\xDE\xAD\xBE\xEF");

// Gives the error of a failed read, or nothing when the link reads well. Exceptions of other types
// pass through and fail the calling test.
std::optional<OTPAuthURIError> errorOf(std::string_view text)
{
    try {
        // The parsed account is dropped on purpose, since only the throw matters here.
        static_cast<void>(OTPAuthURI::parse(text));
    } catch (const OTPAuthURIError& error) {
        return error;
    }
    return std::nullopt;
}

// The defaults equal what the reader supplies for absent parameters, so a test names only the
// values its link changes.
OTPAuthURI account(std::optional<std::string> issuer, std::string name,
    OTPAlgorithm algorithm = OTPAlgorithm::sha1, int digits = 6, int period = 30)
{
    return { std::move(issuer), std::move(name), helloSecret, algorithm, digits, period };
}

} // namespace

TEST(OTPAuthURIReader, ReadsTheFormsLinksComeIn)
{
    // The label splits at its first ":", raw or as %3A. An issuer parameter replaces the label's
    // issuer unless it is blank. Escapes that do not form UTF-8, such as %FF, stay as written. Of
    // repeated parameters the last one wins, even when empty: "algorithm=SHA512&algorithm=" gives
    // SHA-1, and "digits=5&digits" gives 6. Numbers may have a sign, leading zeros or blanks
    // around them, so "%2B8" is 8 and "007" is 7. Unused parameters such as counter and image are
    // ignored.
    const struct {
        std::string_view text;
        OTPAuthURI expected;
    } cases[] = {
        { "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV", account("ACME", "alice") },
        { " \t\r\n\xE2\x80\x83otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV\n\xC2\x85",
            account("ACME", "alice") },
        { "OTPAUTH://TOTP/ACME:alice?SECRET=JBFHX9CSUMMI2IFV", account("ACME", "alice") },
        { "otpauth://totp/ACME:alice smith?secret=JBFHX9CSUMMI2IFV",
            account("ACME", "alice smith") },
        { "otpauth://totp/ACME%3Aalice?secret=JBFHX9CSUMMI2IFV", account("ACME", "alice") },
        { "otpauth://totp/ACME%3A%20alice%20?secret=JBFHX9CSUMMI2IFV", account("ACME", "alice") },
        { "otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV", account(std::nullopt, "alice") },
        { "otpauth://totp/:alice?secret=JBFHX9CSUMMI2IFV", account(std::nullopt, "alice") },
        { "otpauth://totp/a/b?secret=JBFHX9CSUMMI2IFV", account(std::nullopt, "a/b") },
        { "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=Other",
            account("Other", "alice") },
        { "otpauth://totp/ACME:alice?issuer=%20&secret=JBFHX9CSUMMI2IFV",
            account("ACME", "alice") },
        { "otpauth://totp/a%C3:b%FF?secret=JBFHX9CSUMMI2IFV", account("a%C3", "b%FF") },
        { "otpauth://totp/%FF:alice?secret=JBFHX9CSUMMI2IFV", account("%FF", "alice") },
        { "otpauth://totp/Caf\xC3\xA9:j%C3%BCrgen?secret=JBFHX9CSUMMI2IFV",
            account("Caf\xC3\xA9", "j\xC3\xBCrgen") },
        { "otpauth://totp/a?secret=jbsw%20y3dp-ehpk%0A3pxp====", account(std::nullopt, "a") },
        { "otpauth://totp/a?secret=X&secret=JBFHX9CSUMMI2IFV", account(std::nullopt, "a") },
        { "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&algorithm=sha-256",
            account(std::nullopt, "a", OTPAlgorithm::sha256) },
        { "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&algorithm=SHA512&algorithm=",
            account(std::nullopt, "a") },
        { "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=%2B8&period=86400",
            account(std::nullopt, "a", OTPAlgorithm::sha1, 8, 86400) },
        { "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=007&period=1",
            account(std::nullopt, "a", OTPAlgorithm::sha1, 7, 1) },
        { "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=5&digits", account(std::nullopt, "a") },
        { "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&counter=5&image=x&Period=%2060%20",
            account(std::nullopt, "a", OTPAlgorithm::sha1, 6, 60) },
    };
    for (const auto& testCase : cases) {
        // Catching inside the loop turns a refused link into a failure that names it, and the
        // remaining cases still run.
        try {
            EXPECT_EQ(OTPAuthURI::parse(testCase.text), testCase.expected) << testCase.text;
        } catch (const OTPAuthURIError& error) {
            ADD_FAILURE() << testCase.text << ": " << error.what();
        }
    }
}

TEST(OTPAuthURIReader, ReportsTheFirstFailingStepWithItsPayload)
{
    // Several links have more than one fault, to fix the order of the steps: scheme, type, secret,
    // account name, algorithm, digits, period. For example, "digits=5&period=0" must report the
    // digits, and a HOTP link without a secret must report its type. The payload is the offending
    // value after decoding and trimming, so "%2B-8" is reported as "+-8". Schemes and types are
    // lower-cased, while an algorithm keeps its case. Values too large for 64 bits are reported as
    // text like other bad numbers.
    const struct {
        std::string_view text;
        Case errorCase;
        std::string payload;
    } cases[] = {
        { "", Case::malformedURI, "" },
        { "otpauth://totp/a b?secret=A\"", Case::malformedURI, "" },
        { "otpauth://totp/a?secret=%G1", Case::malformedURI, "" },
        { "//totp/a?secret=JBSWY3DP", Case::malformedURI, "" },
        { "otpauth://totp/a\xFF?secret=JBSWY3DP", Case::malformedURI, "" },
        { "HTTPS://totp/a?secret=JBSWY3DP", Case::unsupportedScheme, "https" },
        { "https://totp/a", Case::unsupportedScheme, "https" },
        { "otpauth://HOTP/a", Case::counterBasedNotSupported, "" },
        { "otpauth://Steam/a?secret=JBSWY3DP", Case::unsupportedType, "steam" },
        { "otpauth:///a?secret=JBSWY3DP", Case::unsupportedType, "" },
        { "otpauth:totp/a?secret=JBSWY3DP", Case::unsupportedType, "" },
        { "otpauth://totp/", Case::missingSecret, "" },
        { "otpauth://totp/a?secret=", Case::missingSecret, "" },
        { "otpauth://totp/a?secret=%20%09", Case::missingSecret, "" },
        { "otpauth://totp/a?secret", Case::missingSecret, "" },
        { "otpauth://totp/a?secret=JBSWY3DP&SECRET=", Case::missingSecret, "" },
        { "otpauth://totp/a?secret=JBSWY3D0", Case::invalidSecret, "" },
        { "otpauth://totp/a?secret=JBSWY3DPE", Case::invalidSecret, "" },
        { "otpauth://totp/a?secret=====", Case::invalidSecret, "" },
        { "otpauth://totp/a?secret=JBSW%2BY3DP", Case::invalidSecret, "" },
        { "otpauth://totp?secret=JBSWY3DP&algorithm=MD5", Case::emptyAccountName, "" },
        { "otpauth://totp/ACME:?secret=JBSWY3DP", Case::emptyAccountName, "" },
        { "otpauth://totp/ACME%3A%20?secret=JBSWY3DP", Case::emptyAccountName, "" },
        { "otpauth://totp/a?secret=JBSWY3DP&algorithm=%20MD5%20&digits=9",
            Case::unsupportedAlgorithm, "MD5" },
        { "otpauth://totp/a?secret=JBSWY3DP&algorithm=SHA-224", Case::unsupportedAlgorithm,
            "SHA-224" },
        { "otpauth://totp/a?secret=JBSWY3DP&digits=5&period=0", Case::invalidDigits, "5" },
        { "otpauth://totp/a?secret=JBSWY3DP&digits=9", Case::invalidDigits, "9" },
        { "otpauth://totp/a?secret=JBSWY3DP&digits=6.0", Case::invalidDigits, "6.0" },
        { "otpauth://totp/a?secret=JBSWY3DP&digits=six", Case::invalidDigits, "six" },
        { "otpauth://totp/a?secret=JBSWY3DP&digits=%2B-8", Case::invalidDigits, "+-8" },
        { "otpauth://totp/a?secret=JBSWY3DP&digits=99999999999999999999", Case::invalidDigits,
            "99999999999999999999" },
        { "otpauth://totp/a?secret=JBSWY3DP&period=0", Case::invalidPeriod, "0" },
        { "otpauth://totp/a?secret=JBSWY3DP&period=-30", Case::invalidPeriod, "-30" },
        { "otpauth://totp/a?secret=JBSWY3DP&period=86401", Case::invalidPeriod, "86401" },
        { "otpauth://totp/a?secret=JBSWY3DP&period=-9223372036854775808", Case::invalidPeriod,
            "-9223372036854775808" },
    };
    for (const auto& testCase : cases) {
        const auto error = errorOf(testCase.text);
        // The next line dereferences the optional, so the test must stop here if a link was read
        // without an error.
        ASSERT_TRUE(error.has_value()) << testCase.text;
        EXPECT_EQ(*error, OTPAuthURIError(testCase.errorCase, testCase.payload)) << testCase.text;
    }
}

TEST(OTPAuthURIReader, RefusesLinksLongerThanAMebibyte)
{
    std::string link = "otpauth://totp/a?secret=JBSWY3DP&image=";
    // Fills the link to exactly 1,048,576 bytes: the prefix has 39, so 1,048,537 are added. The
    // filler goes into the image parameter, which the reader ignores, so nothing but the length
    // can cause a refusal.
    link.append(1024 * 1024 - link.size(), 'x');
    EXPECT_NO_THROW(static_cast<void>(OTPAuthURI::parse(link)));
    // One byte more crosses the limit, and the link is refused as malformed.
    link.push_back('x');
    EXPECT_EQ(errorOf(link), OTPAuthURIError(Case::malformedURI));
}

TEST(OTPAuthURIError, MessagesAreTheFixedTexts)
{
    // The first five cases put the payload into the text, and an empty one leaves "type: .". The
    // other five take no payload. The ranges named in the digits and period messages must stay in
    // step with the limits the reader enforces.
    const struct {
        Case errorCase;
        std::string payload;
        std::string message;
    } cases[] = {
        { Case::unsupportedScheme, "https", "Unsupported scheme: https. Expected otpauth." },
        { Case::unsupportedType, "", "Unsupported token type: ." },
        { Case::unsupportedAlgorithm, "MD5", "Unsupported algorithm: MD5." },
        { Case::invalidDigits, "5", "Invalid number of digits: 5. Allowed range is 6 to 8." },
        { Case::invalidPeriod, "0",
            "Invalid period: 0. Use a whole number between 1 and 86,400 seconds." },
        { Case::malformedURI, "", "This isn\u2019t a valid otpauth URI." },
        { Case::counterBasedNotSupported, "", "Counter-based HOTP tokens aren\u2019t supported." },
        { Case::missingSecret, "", "The URI has no secret." },
        { Case::invalidSecret, "", "The secret isn\u2019t valid Base32." },
        { Case::emptyAccountName, "", "The label has no account name." },
    };
    for (const auto& testCase : cases) {
        const OTPAuthURIError error(testCase.errorCase, testCase.payload);
        EXPECT_EQ(error.errorDescription(), testCase.message);
    }
}

TEST(OTPAlgorithm, ReadsQueryValuesLenientlyAndRawValuesExactly)
{
    // Query values are trimmed, compared without regard to case and stripped of "-" and "_", so
    // "s-h_a-1" is SHA-1. A blank inside the text is not removed, and a prefix such as "Hmac" is
    // not accepted.
    const struct {
        std::string_view text;
        std::optional<OTPAlgorithm> algorithm;
    } queryValues[] = {
        { "sha1", OTPAlgorithm::sha1 },
        { " Sha-256\t", OTPAlgorithm::sha256 },
        { "SHA_512", OTPAlgorithm::sha512 },
        { "s-h_a-1", OTPAlgorithm::sha1 },
        { "\xC5\xBFha256", OTPAlgorithm::sha256 }, // long s upper-cases to S
        { "SHA-224", std::nullopt },
        { "HmacSHA1", std::nullopt },
        { "SHA 1", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& testCase : queryValues) {
        EXPECT_EQ(otpAlgorithmFromQueryValue(testCase.text), testCase.algorithm) << testCase.text;
    }
    // Each algorithm must come back from its own raw value.
    for (const auto algorithm : allOTPAlgorithms) {
        EXPECT_EQ(otpAlgorithmFromRawValue(rawValue(algorithm)), algorithm);
    }
    // The round trip would pass with any distinct spellings, so this fixes the actual text, which
    // also appears in stored links. Raw values allow neither another case nor a hyphen.
    EXPECT_EQ(rawValue(OTPAlgorithm::sha256), "SHA256");
    EXPECT_EQ(otpAlgorithmFromRawValue("sha1"), std::nullopt);
    EXPECT_EQ(otpAlgorithmFromRawValue("SHA-1"), std::nullopt);
}

TEST(OTPAuthURIWriter, WritesTheStoredFormWithEveryParameter)
{
    // The issuer is written twice, before the label's ":" and as a parameter. Ten secret bytes
    // fill sixteen Base32 characters exactly, so this example needs no padding.
    const OTPAuthURI withIssuer { "ACME", "alice smith", helloSecret, OTPAlgorithm::sha256, 8, 60 };
    EXPECT_EQ(withIssuer.uriString(),
        "otpauth://totp/ACME:alice%20smith?secret=JBFHX9CSUMMI2IFV"
        "&issuer=ACME&algorithm=SHA256&digits=8&period=60");
    // An empty issuer is written like an absent one, with neither a label prefix nor a parameter.
    // The default algorithm, digits and period are still spelled out.
    const OTPAuthURI withoutIssuer { "", "bob", helloSecret, OTPAlgorithm::sha1, 6, 30 };
    EXPECT_EQ(withoutIssuer.uriString(),
        "otpauth://totp/bob?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=6&period=30");
}

TEST(OTPAuthURIWriter, LeavesLettersOfEveryScriptAndEncodesTheRest)
{
    // Accented letters and the Arabic digit U+0663 stay as raw UTF-8, while the euro sign, a
    // symbol, becomes %E2%82%AC. The ":" inside the name is written as %3A, so the raw one after
    // the issuer remains the first separator and the name reads back whole.
    const OTPAuthURI mixed { "Caf\xC3\xA9 & Co", "\xC3\xBC@x:/?&=+ %#-._~\xD9\xA3\xE2\x82\xAC",
        helloSecret, OTPAlgorithm::sha512, 7, 45 };
    EXPECT_EQ(mixed.uriString(),
        "otpauth://totp/Caf\xC3\xA9%20%26%20Co:\xC3\xBC%40x%3A%2F%3F%26%3D%2B%20%25%23-._~"
        "\xD9\xA3%E2%82%AC?secret=JBFHX9CSUMMI2IFV&issuer=Caf\xC3\xA9%20%26%20Co"
        "&algorithm=SHA512&digits=7&period=45");
}

TEST(OTPAuthURI, EqualityAndHashFollowCanonicalEquivalenceAndEveryField)
{
    // The same visible text in two byte forms: U+00E9 as one code point, and "e" followed by the
    // combining accent U+0301. Accounts that compare equal must hash alike, or the unordered set
    // would hold both.
    const auto composed = account("Caf\xC3\xA9", "\xC3\xA9");
    const auto decomposed = account("Cafe\xCC\x81", "e\xCC\x81");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(OTPAuthURIHash {}(composed), OTPAuthURIHash {}(decomposed));

    auto otherSecret = composed;
    // Flips the lowest bit of the last byte, 0xEF to 0xEE, so the two secrets differ in a single
    // bit.
    otherSecret.secret.back() ^= 1;
    // Each entry changes one field of the composed account. The issuer variants are absent, empty
    // and differing in case alone.
    const OTPAuthURI different[] = {
        account(std::nullopt, "\xC3\xA9"),
        account("", "\xC3\xA9"),
        account("cafe\xCC\x81", "\xC3\xA9"),
        account("Caf\xC3\xA9", "e"),
        otherSecret,
        account("Caf\xC3\xA9", "\xC3\xA9", OTPAlgorithm::sha256),
        account("Caf\xC3\xA9", "\xC3\xA9", OTPAlgorithm::sha1, 7),
        account("Caf\xC3\xA9", "\xC3\xA9", OTPAlgorithm::sha1, 6, 60),
    };
    std::unordered_set<OTPAuthURI, OTPAuthURIHash> set { composed };
    for (const auto& other : different) {
        EXPECT_NE(composed, other) << other.uriString();
        set.insert(other);
    }
    // Eight variants plus the original make nine. This also proves that the variants differ from
    // one another, for instance that an absent issuer is not equal to an empty one.
    EXPECT_EQ(set.size(), std::size(different) + 1);
}

namespace {

// Fragments chosen to hit every rule of the writer and the reader: letters, marks and numbers of
// other scripts, characters the writer encodes, a ":" that splits an issuer-less label, and blanks
// that the reader trims at either end.
const std::string_view fragments[] = {
    "a",
    "Z",
    "9",
    "\xC3\xA9",
    "\xC3\x9F",
    "\xE6\x97\xA5\xE6\x9C\xAC",
    "e\xCC\x81",
    "\xD9\xA3",
    "%",
    "%41",
    "&",
    "+",
    ":",
    " ",
    "/",
    "?",
    "=",
    "@",
    "#",
    "-._~",
    "\t",
    "\xC2\xA0",
    "\xE2\x80\x83",
    "\xF0\x9F\x94\x91",
};

// Joins a random number of fragments, both bounds included: 0 and 4 give a spread of 5 and counts
// from 0 to 4. The maximum must not be below the minimum, since a spread of zero would make the
// remainder undefined.
std::string randomText(std::mt19937& random, int minFragments, int maxFragments)
{
    std::string text;
    const auto spread = static_cast<unsigned>(maxFragments - minFragments + 1);
    const int count = minFragments + static_cast<int>(random() % spread);
    for (int index = 0; index < count; ++index) {
        text += fragments[random() % std::size(fragments)];
    }
    return text;
}

// The result owns its text, so it does not depend on the temporary strings that the caller cuts
// out with substr.
std::string trimmed(std::string_view text)
{
    return UnicodeText::trimWhitespaceAndNewlines(text);
}

// What reading the stored form of a built account is documented to give: texts trimmed, a blank
// issuer absent, and the name of an account written without issuer split at its first ":".
OTPAuthURI expectedReadBack(const OTPAuthURI& written)
{
    // Starting from a copy carries the secret, algorithm, digits and period over unchanged, as
    // reading must preserve them.
    auto expected = written;
    expected.accountName = trimmed(written.accountName);
    expected.issuer.reset();
    // The test is for an empty issuer, not a blank one. An issuer of " " is still written before
    // the ":", so the name is not split, and the trimmed issuer is removed further down.
    if (written.issuer && !written.issuer->empty()) {
        expected.issuer = trimmed(*written.issuer);
    } else if (const auto colon = expected.accountName.find(':'); colon != std::string::npos) {
        // Only the first ":" splits, so "a:b:c" becomes issuer "a" and name "b:c".
        const auto name = expected.accountName;
        expected.issuer = trimmed(name.substr(0, colon));
        expected.accountName = trimmed(name.substr(colon + 1));
    }
    // Covers both ways to a blank issuer: one written as blanks, and a name such as ":a", whose
    // part before the ":" is empty.
    if (expected.issuer && expected.issuer->empty()) {
        expected.issuer.reset();
    }
    return expected;
}

} // namespace

TEST(OTPAuthURI, ReadingTheStoredFormGivesTheAccountBackExceptAsDocumented)
{
    // The fixed seed makes each run produce the same accounts, so a failing link can be
    // reproduced.
    std::mt19937 random(6238);
    int splitNames = 0;
    int colonEnded = 0;
    for (int round = 0; round < 3000; ++round) {
        OTPAuthURI written;
        // About one round in four leaves the issuer absent. In the others the text may have no
        // fragments, which covers the empty issuer as well.
        if (random() % 4 != 0) {
            written.issuer = randomText(random, 0, 4);
        }
        written.accountName = randomText(random, 1, 5);
        // Between 1 and 40 bytes, so the lengths cover each remainder modulo 5 and with it each
        // way a Base32 text can end.
        written.secret.resize(1 + random() % 40);
        for (auto& byte : written.secret) {
            byte = static_cast<std::uint8_t>(random());
        }
        written.algorithm = allOTPAlgorithms[random() % 3];
        written.digits = 6 + static_cast<int>(random() % 3);
        // The first and last values are the limits the reader accepts, so a bound that is off by
        // one would show up here.
        written.period = std::array { 1, 30, 60, 86400 }[random() % 4];

        const auto expected = expectedReadBack(written);
        const auto uri = written.uriString();
        if (expected.accountName.empty()) {
            // Blank names, and issuer-less names ending in ":" (the "x:" case), do not read back;
            // the list import refuses such accounts.
            EXPECT_EQ(errorOf(uri), OTPAuthURIError(Case::emptyAccountName)) << uri;
            // Blank names also reach this branch but are not counted, so the total shows how often
            // the ":" case itself occurred.
            colonEnded += trimmed(written.accountName).ends_with(':') ? 1 : 0;
            continue;
        }
        try {
            const auto read = OTPAuthURI::parse(uri);
            EXPECT_EQ(read, expected) << uri;
            EXPECT_EQ(OTPAuthURIHash {}(read), OTPAuthURIHash {}(expected)) << uri;
            // Equality treats composed and decomposed text as the same, so it would miss a change
            // of byte form. Comparing the rewritten links catches that.
            EXPECT_EQ(read.uriString(), expected.uriString()) << uri;
            // Counts accounts written with no issuer that gained one from their name, as "a:b"
            // does. An empty issuer can lead to the same split but is left out of the count.
            splitNames += !written.issuer && read.issuer ? 1 : 0;
        } catch (const OTPAuthURIError& error) {
            ADD_FAILURE() << uri << ": " << error.what();
        }
    }
    // The generator must reach both documented exceptions, or the loop proves little.
    EXPECT_GT(splitNames, 10);
    EXPECT_GT(colonEnded, 10);
}

TEST(OTPAuthURI, IssuerlessNameEndingInColonIsWrittenAsALabelThatDoesNotReadBack)
{
    // The raw ":" comes first and has nothing before it, so the issuer is absent and the encoded
    // one stays in the name.
    const auto read = OTPAuthURI::parse("otpauth://totp/:x%3A?secret=JBFHX9CSUMMI2IFV");
    EXPECT_EQ(read, account(std::nullopt, "x:"));
    // Writing leaves out the leading ":", so the encoded one becomes the first separator and
    // nothing is left for the name.
    EXPECT_EQ(errorOf(read.uriString()), OTPAuthURIError(Case::emptyAccountName));
}
