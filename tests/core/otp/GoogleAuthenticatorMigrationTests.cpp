// Export links: the link and Base64 layers, the bounded payload reader and the entry rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "HexBytes.h"
#include "MigrationPayloadBuilder.h"
#include "otp/GoogleAuthenticatorMigration.h"

namespace tallykeep {
namespace {

using test::MigrationPayloadBuilder;
using Error = GoogleAuthenticatorMigrationError;
using Case = Error::Case;
namespace Migration = GoogleAuthenticatorMigration;

// Having no default lets a compiler with switch warnings point out an enumerator added later; the
// "?" covers values outside the three.
std::string algorithmName(OTPAlgorithm algorithm)
{
    switch (algorithm) {
    case OTPAlgorithm::sha1:
        return "sha1";
    case OTPAlgorithm::sha256:
        return "sha256";
    case OTPAlgorithm::sha512:
        return "sha512";
    }
    return "?";
}

// One line per account, so a failing comparison shows every field.
std::vector<std::string> described(const std::vector<OTPAuthURI>& accounts)
{
    std::vector<std::string> lines;
    for (const auto& account : accounts) {
        // An absent issuer prints as "(none)" and an empty one as nothing, so the two can't be
        // confused. Expected strings throughout these tests follow this order: issuer, account,
        // secret in hex, algorithm, digits, period.
        lines.push_back(account.issuer.value_or("(none)") + "|" + account.accountName + "|"
            + HexBytes::toHex(account.secret) + "|" + algorithmName(account.algorithm) + "|"
            + std::to_string(account.digits) + "|" + std::to_string(account.period));
    }
    return lines;
}

// Starts at the payload reader, past the link and Base64 layers, so a failure here lies in the
// entry rules or the reader.
std::vector<std::string> payloadAccounts(const MigrationPayloadBuilder& payload)
{
    return described(Migration::urisFromPayload(payload.bytes()));
}

// Gives nullopt when the action returns normally. Exceptions of other types pass through and fail
// the test instead of being taken for a case.
std::optional<Case> caseThrownBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// The payload is copied to a buffer of its exact size, so a sanitizer build sees any overread.
std::optional<Case> payloadError(const std::string& payload)
{
    const Bytes bytes = bytesOf(payload);
    return caseThrownBy([&] { Migration::urisFromPayload(bytes); });
}

// Takes the full path, from the link through Base64 to the payload, so the case shows which layer
// gave up first.
std::optional<Case> linkError(const std::string& link)
{
    return caseThrownBy([&] { Migration::urisFromMigrationURI(link); });
}

// Leaves out algorithm, digits and type, so the accounts made from it show the defaults. It is
// returned by value, which lets each case append fields to its own copy.
MigrationPayloadBuilder goodEntry()
{
    return MigrationPayloadBuilder::entry("good", "alice", "ACME");
}

// 676f6f64 is the secret "good" in ASCII; sha1, 6 digits and 30 seconds are what the absent fields
// yield.
const std::string goodAccount = "ACME|alice|676f6f64|sha1|6|30";

// Four entries as an exporter writes them (algorithm, digits and type always present; a
// counter-based entry with its counter), then version 1, batch size 1, batch index 0 and the
// negative batch id -1234, which the format writes as a ten-byte varint.
constexpr std::string_view exportPayloadBase64
    = "Ci4KCkhlbGxvId6tvu8SEWFsaWNlQGV4YW1wbGUuY29tGgdFeGFtcGxlIAEoATACCjIKFAABAgMEBQYHCAkK"
      "CwwNDg8QERITEgtBQ01FIENvOmJvYhoHQUNNRSBDbyACKAIwAgokCgtob3RwLXNlY3JldBIHY291bnRlchoE"
      "QmFuayABKAEwATgqCh8KEP////////////////////8SBWNhcm9sIAMoATACEAEYASAAKK72/////////wE=";

// Rebuilds the Base64 text above field by field. Numbers mean different things at the two levels:
// inside an entry 4, 5, 6 and 7 are algorithm, digits, type and counter, while on the payload
// itself 2 to 5 are version, batch size, batch index and batch id.
MigrationPayloadBuilder exportPayload()
{
    // Created with an explicit length because the secret starts with a zero byte, at which a C
    // string would end. The loop then fills in 0 to 19.
    std::string counting(20, '\0');
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<char>(i);
    }
    const std::string alice = "alice@example.com";
    MigrationPayloadBuilder payload;
    payload
        .addEntry(MigrationPayloadBuilder::entry("Hello!\xde\xad\xbe\xef", alice, "Example")
                      .varintField(4, 1)
                      .varintField(5, 1)
                      .varintField(6, 2))
        .addEntry(MigrationPayloadBuilder::entry(counting, "ACME Co:bob", "ACME Co")
                      .varintField(4, 2)
                      .varintField(5, 2)
                      .varintField(6, 2))
        .addEntry(MigrationPayloadBuilder::entry("hotp-secret", "counter", "Bank")
                      .varintField(4, 1)
                      .varintField(5, 1)
                      .varintField(6, 1)
                      .varintField(7, 42))
        .addEntry(MigrationPayloadBuilder::entry(std::string(16, '\xff'), "carol")
                      .varintField(4, 3)
                      .varintField(5, 1)
                      .varintField(6, 2))
        .varintField(2, 1)
        .varintField(3, 1)
        .varintField(4, 0)
        .varintField(5, static_cast<std::uint64_t>(std::int64_t { -1234 }));
    return payload;
}

// Three accounts from four entries, since the counter-based "Bank" one is left out. "ACME Co:bob"
// loses the prefix that repeats its issuer, digits value 2 becomes 8, and carol's entry has no
// issuer.
const std::vector<std::string> exportAccounts = {
    "Example|alice@example.com|48656c6c6f21deadbeef|sha1|6|30",
    "ACME Co|bob|000102030405060708090a0b0c0d0e0f10111213|sha256|8|30",
    "(none)|carol|ffffffffffffffffffffffffffffffff|sha512|6|30",
};

TEST(GoogleAuthenticatorMigration, FixedExportPayloadGivesItsTimeBasedAccountsInOrder)
{
    const auto payload = Migration::decodeBase64(exportPayloadBase64);
    ASSERT_TRUE(payload);
    // Ties the builder to the fixed bytes. The tests below make their payloads with it, so an
    // encoding fault in the builder shows up here first.
    EXPECT_EQ(HexBytes::toHex(*payload), HexBytes::toHex(exportPayload().bytes()));
    EXPECT_EQ(described(Migration::urisFromPayload(*payload)), exportAccounts);
}

TEST(GoogleAuthenticatorMigration, LinkReadsItsPayloadWhateverTheSchemeCaseOrSurroundingSpace)
{
    const auto link = exportPayload().link();
    // "otpauth-migration" has 17 characters, so substr(17) keeps everything from "://" on. The
    // last form has an empty host and carries the Base64 without percent-encoding; U+2028 has to
    // be trimmed like an ASCII space.
    for (const auto& text :
        { link, "  \n" + link + "\t\u2028", "OTPAUTH-MIGRATION" + link.substr(17),
            "otpauth-migration://?data=" + std::string(exportPayloadBase64) }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(described(Migration::urisFromMigrationURI(text)), exportAccounts);
    }
}

TEST(GoogleAuthenticatorMigration, LinkErrorsFollowTheFirstFailingStep)
{
    const auto payload = MigrationPayloadBuilder().addEntry(goodEntry());
    // Everything after the first '=' is the value as the link encodes it, ready to be put into
    // other links.
    const auto data = payload.link().substr(payload.link().find('=') + 1);
    const auto onlyCounterBased = MigrationPayloadBuilder().addEntry(
        MigrationPayloadBuilder::entry("secret", "alice").varintField(6, 1));
    // The first rows with data carry a good payload, so only the link's shape or parameter name
    // can be at fault. A later empty "data" hides an earlier good one. "AAA" is valid Base64 for
    // two zero bytes, and a zero key means field number 0, so that link fails one layer further
    // down, as a malformed payload.
    const struct {
        std::string link;
        Case expected;
    } cases[] = {
        { "otpauth://totp/alice?secret=AAAA", Case::notMigrationURI },
        { "otpauth-migration:/offline?data=" + data, Case::notMigrationURI },
        { "otpauth-migration://off line?data=" + data, Case::notMigrationURI },
        { "otpauth-migration://offline", Case::missingData },
        { "otpauth-migration://offline?other=" + data, Case::missingData },
        { "otpauth-migration://offline?data", Case::missingData },
        { "otpauth-migration://offline?data=", Case::missingData },
        { "otpauth-migration://offline?data=%20%0A", Case::missingData },
        { "otpauth-migration://offline?data=" + data + "&data=", Case::missingData },
        { "otpauth-migration://offline?data=" + data + "&DATA", Case::missingData },
        { "otpauth-migration://offline?data=AAAA!", Case::invalidData },
        { "otpauth-migration://offline?data=AAA", Case::malformedPayload },
        { onlyCounterBased.link(), Case::noTOTPAccounts },
        { "otpauth-migration://offline?data="
                + MigrationPayloadBuilder().varintField(2, 1).base64(),
            Case::noTOTPAccounts },
    };
    for (const auto& [link, expected] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(linkError(link), expected);
    }
}

TEST(GoogleAuthenticatorMigration, LastDataParameterWinsInAnyCase)
{
    const auto good = MigrationPayloadBuilder().addEntry(goodEntry()).link();
    const auto data = good.substr(good.find('=') + 1);
    // Read on its own, "!!" would be invalid data. Success therefore shows that an earlier value
    // is passed over without being decoded, and that the parameter name ignores case.
    const auto accounts
        = Migration::urisFromMigrationURI("otpauth-migration://offline?data=!!&DaTa=" + data);
    EXPECT_EQ(described(accounts), std::vector { goodAccount });
}

TEST(GoogleAuthenticatorMigration, ErrorMessagesAreFixed)
{
    // The table is kept by hand: a case added to the enum isn't checked until it gets a row here.
    const std::pair<Case, std::string> cases[] = {
        { Case::notMigrationURI, "This isn\u2019t a Google Authenticator export QR code." },
        { Case::missingData, "The export QR code has no data." },
        { Case::invalidData, "The export QR code data isn\u2019t valid Base64." },
        { Case::malformedPayload, "The export QR code data is damaged or incomplete." },
        { Case::noTOTPAccounts, "The export QR code contains no time-based codes." },
    };
    for (const auto& [errorCase, message] : cases) {
        EXPECT_EQ(Error(errorCase).errorDescription(), message);
    }
}

TEST(GoogleAuthenticatorMigration, Base64AcceptsUrlAlphabetMissingPaddingAndWhiteSpace)
{
    // 0xfb 0xff 0xbf 0x41 uses both characters the two alphabets disagree on.
    const std::string expected = "fbffbf41";
    // The first three bytes split into 62, 63, 62, 63, hence "+/+/" or "-_-_". 0x41 gives "QQ",
    // whose last four bits are spare; "QR" sets one of them and still gives 0x41. Padding may be
    // whole, partial or absent.
    const std::string_view spellings[] = {
        "+/+/QQ==", "-_-_QQ", "-_-_QQ=", "+/+/\nQQ==\r\n", " +/ +/\tQQ\u00A0==\u2028",
        "+/+/QR==", // bits after the last byte are ignored
    };
    for (const auto text : spellings) {
        SCOPED_TRACE(text);
        const auto bytes = Migration::decodeBase64(text);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(HexBytes::toHex(*bytes), expected);
    }
}

TEST(GoogleAuthenticatorMigration, Base64RefusesOtherCharactersAndBadPadding)
{
    // Padding may neither stand before data nor exceed what the group lacks: "QUJD" is complete
    // and takes none. A lone "Q" has just 6 bits, too few for a byte. "%3D" fails because
    // percent-decoding belongs to the link layer.
    for (const std::string_view text :
        { "QQ!=", "QQ==QQ==", "QQ===", "Q", "QUJD=", "Q\u00E9==", "=QQ=", "QQ%3D" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Migration::decodeBase64(text));
    }
}

TEST(GoogleAuthenticatorMigration, StructuralFaultsFailTheWholePayload)
{
    // A complete, good entry goes in front of each fault. Were the reader to return what it had
    // collected so far, this account would come back in place of the error.
    const auto prefix = MigrationPayloadBuilder().addEntry(goodEntry()).text();
    // Writes a bare key with no value after it. Field 9 isn't one the reader uses, so the faults
    // below also show that skipped fields are checked for structure.
    const auto key = [](std::uint64_t field, unsigned wireType) {
        return MigrationPayloadBuilder().key(field, wireType).text();
    };
    // A varint without a key, which lets a case claim a length that differs from the bytes that
    // follow.
    const auto length = [](std::uint64_t value) { return MigrationPayloadBuilder::varint(value); };
    // 2^63 turns negative if taken as signed, and 2^64 - 2 added to a position wraps round to an
    // earlier one, so a length has to be compared with the bytes left before it is used. In the
    // first nested case the entry has 4 bytes, its key, length and "ab", while the inner length
    // asks for 3; the third byte exists, but belongs to the next entry.
    const struct {
        const char* fault;
        std::string bytes;
    } cases[] = {
        { "key cut inside its varint", "\x80" },
        { "varint value cut short", key(9, 0) + "\xff\xff" },
        { "key without its value", key(9, 0) },
        { "ten-byte varint whose last byte continues",
            key(9, 0) + std::string(10, '\xff') + "\x01" },
        { "wire type 3", key(9, 3) },
        { "wire type 4", key(9, 4) },
        { "wire type 6", key(9, 6) },
        { "wire type 7", key(9, 7) },
        { "field number 0", key(0, 0) + "\x01" },
        { "64-bit value cut short", key(9, 1) + "1234567" },
        { "32-bit value cut short", key(9, 5) + "123" },
        { "last entry cut short", prefix.substr(0, prefix.size() - 1) },
        { "length one above the bytes left", key(9, 2) + length(4) + "abc" },
        { "length above the largest signed value", key(9, 2) + length(std::uint64_t { 1 } << 63) },
        { "length of all ones", key(9, 2) + length(std::numeric_limits<std::uint64_t>::max()) },
        { "length that wraps the position", key(9, 2) + length(std::uint64_t(-2)) + "abc" },
        // The entry's own bounds hold even though the payload has bytes after it.
        { "entry field one byte longer than the entry",
            key(1, 2) + length(4) + key(1, 2) + length(3) + "ab" + prefix },
        { "64-bit value reaching past the entry",
            key(1, 2) + length(5) + key(9, 1) + "1234" + prefix },
        { "wire type 7 inside an entry", key(1, 2) + length(2) + key(9, 7) + "x" },
        { "field number 0 inside an entry",
            key(1, 2) + length(2) + key(0, 2) + std::string(1, '\0') },
    };
    // The fault strings contain zero bytes, so they are joined as std::string, which keeps its
    // length, and not as C strings.
    for (const auto& [fault, bytes] : cases) {
        SCOPED_TRACE(fault);
        EXPECT_EQ(payloadError(prefix + bytes), Case::malformedPayload);
    }
    // Through a link the fault fails the link, never just the entry.
    EXPECT_EQ(linkError(MigrationPayloadBuilder().raw(prefix + key(9, 3)).link()),
        Case::malformedPayload);
}

TEST(GoogleAuthenticatorMigration, FieldsOfValidWireTypesAreSkippedWhereverTheyStand)
{
    // Fields 9 to 12 take each skippable wire type once. The mistyped ones would do harm if read
    // by number alone: the varint would replace the secret, 4 is an unsupported algorithm, and
    // type 1 would make the entry counter-based.
    const auto entry = goodEntry()
                           .varintField(9, std::numeric_limits<std::uint64_t>::max())
                           .key(10, 1)
                           .raw("12345678")
                           .key(11, 5)
                           .raw("1234")
                           .bytesField(12, "nested")
                           // Listed fields with another wire type are unknown fields.
                           .varintField(1, 7)
                           .key(2, 5)
                           .raw("abcd")
                           .bytesField(4, "\x04")
                           .bytesField(6, "\x01");
    MigrationPayloadBuilder payload;
    // Field 1 holds an entry only when it is length-delimited; as a varint or a 64-bit value it is
    // skipped. The raw bytes are such a varint of ten bytes: nine times 7 bits and a final 1 make
    // 2^64 - 1, the largest value that fits, and must pass.
    payload.varintField(1, 5)
        .key(1, 1)
        .raw("12345678")
        .addEntry(entry)
        .raw(std::string("\x08") + std::string(9, '\xff') + "\x01")
        .bytesField(7, "")
        .key(8, 5)
        .raw("1234");
    EXPECT_EQ(payloadAccounts(payload), std::vector { goodAccount });
}

TEST(GoogleAuthenticatorMigration, EmptyPayloadHasNoAccounts)
{
    // At this layer no accounts is a plain empty list. It is the link reader that turns an empty
    // result into noTOTPAccounts.
    EXPECT_TRUE(Migration::urisFromPayload({}).empty());
}

TEST(GoogleAuthenticatorMigration, AlgorithmAndDigitFieldsMapToSupportedValues)
{
    // The digits field holds a code, not a count: 1 means 6 digits and 2 means 8. Zero in either
    // field behaves as if the field were absent.
    const struct {
        std::optional<std::uint64_t> algorithm;
        std::optional<std::uint64_t> digits;
        const char* expected;
    } cases[] = {
        { std::nullopt, std::nullopt, "sha1|6" },
        { 0, 0, "sha1|6" },
        { 1, 1, "sha1|6" },
        { 2, 2, "sha256|8" },
        { 3, 1, "sha512|6" },
    };
    for (const auto& [algorithm, digits, expected] : cases) {
        auto entry = MigrationPayloadBuilder::entry("k", "alice");
        // Tests whether a value is present, not whether it is zero, so the row with zeros really
        // writes both fields and differs from the row without them.
        if (algorithm) {
            entry.varintField(4, *algorithm);
        }
        if (digits) {
            entry.varintField(5, *digits);
        }
        EXPECT_EQ(payloadAccounts(MigrationPayloadBuilder().addEntry(entry)),
            std::vector<std::string> { "(none)|alice|6b|" + std::string(expected) + "|30" });
    }
}

TEST(GoogleAuthenticatorMigration, UnsupportedOrIncompleteEntriesAreDroppedAlone)
{
    // Good entries stand on both sides of the bad one, to show that reading goes on after it and
    // that the order is kept.
    const auto first = MigrationPayloadBuilder::entry("one", "first");
    const auto last = MigrationPayloadBuilder::entry("two", "last");
    // A name or an issuer alone is enough, but one of them must be left after trimming, which also
    // removes the ideographic space U+3000. The type may come before the other fields and still
    // drops the entry.
    const struct {
        const char* why;
        MigrationPayloadBuilder entry;
    } cases[] = {
        { "algorithm 4", goodEntry().varintField(4, 4) },
        { "digit count 3", goodEntry().varintField(5, 3) },
        { "counter-based", goodEntry().varintField(6, 1) },
        { "counter-based before its other fields",
            MigrationPayloadBuilder().varintField(6, 1).bytesField(1, "s").bytesField(2, "n") },
        { "no secret", MigrationPayloadBuilder::entry("", "alice", "ACME") },
        { "empty secret", goodEntry().bytesField(1, "") },
        { "no name or issuer", MigrationPayloadBuilder::entry("secret", "") },
        { "blank name and issuer", MigrationPayloadBuilder::entry("secret", " \t", "\u3000") },
        // An unsupported value ends the entry at once, so what follows in it is never read.
        { "algorithm 4 before a damaged field", goodEntry().varintField(4, 4).key(9, 7) },
        { "digit count 3 before a damaged field", goodEntry().varintField(5, 3).raw("\x80") },
    };
    for (const auto& [why, entry] : cases) {
        SCOPED_TRACE(why);
        const auto payload
            = MigrationPayloadBuilder().addEntry(first).addEntry(entry).addEntry(last);
        // 6f6e65 and 74776f are "one" and "two". Unlike the structural faults above, a rejected
        // entry costs nothing but itself.
        EXPECT_EQ(payloadAccounts(payload),
            (std::vector<std::string> {
                "(none)|first|6f6e65|sha1|6|30",
                "(none)|last|74776f|sha1|6|30",
            }));
    }
    // The type is judged only after the whole entry was read.
    EXPECT_EQ(
        payloadError(
            MigrationPayloadBuilder().addEntry(goodEntry().varintField(6, 1).key(9, 7)).text()),
        Case::malformedPayload);
}

TEST(GoogleAuthenticatorMigration, TypesOtherThanCounterBasedAreImported)
{
    // Only type 1 drops an entry. Unspecified and unknown numbers are imported as time-based, so a
    // new type value would be let in unless the reader is changed.
    for (const std::uint64_t type : { 0, 2, 3, 1000 }) {
        EXPECT_EQ(
            payloadAccounts(MigrationPayloadBuilder().addEntry(goodEntry().varintField(6, type))),
            std::vector { goodAccount });
    }
}

TEST(GoogleAuthenticatorMigration, LaterFieldsReplaceEarlierOnes)
{
    // The last value of each field counts: secret "k" (6b), algorithm 3 and digits 1. This holds
    // for supported values; an unsupported algorithm or digit count ends the entry at once, so a
    // later good value can't rescue it.
    const auto entry = MigrationPayloadBuilder::entry("first-secret", "first", "First")
                           .varintField(4, 2)
                           .bytesField(1, "k")
                           .bytesField(2, "alice")
                           .bytesField(3, "ACME")
                           .varintField(4, 3)
                           .varintField(5, 2)
                           .varintField(5, 1);
    EXPECT_EQ(payloadAccounts(MigrationPayloadBuilder().addEntry(entry)),
        std::vector<std::string> { "ACME|alice|6b|sha512|6|30" });
}

TEST(GoogleAuthenticatorMigration, NameAndIssuerFollowThePrefixRules)
{
    const struct {
        std::string name;
        std::string issuer;
        const char* expected; // issuer|account, or empty when the entry is dropped
    } cases[] = {
        { "ACME:alice", "ACME", "ACME|alice" },
        { "alice", "ACME", "ACME|alice" },
        { "acme:alice", "ACME", "ACME|acme:alice" },
        { "ACME alice", "ACME", "ACME|ACME alice" },
        { "ACME: alice ", "ACME", "ACME|alice" },
        { " \tACME:alice\n", "\u00A0ACME ", "ACME|alice" },
        { "ACME:", "ACME", "ACME|ACME" },
        { "", "ACME", "ACME|ACME" },
        { "Other:alice", "", "(none)|Other:alice" },
        { "alice", "", "(none)|alice" },
        { "ACME:ACME:alice", "ACME", "ACME|ACME:alice" },
        // Canonically equivalent spellings of the issuer still match the prefix.
        { "Cafe\u0301:bob", "Caf\u00E9", "Caf\u00E9|bob" },
        // The rest of the name keeps the form it was written in.
        { "ACME:a\u0308lice", "ACME", "ACME|a\u0308lice" },
        { "Cafe\u0301:Jose\u0301", "Caf\u00E9", "Caf\u00E9|Jose\u0301" },
        { "Caf\u00E9:Jose\u0301", "Cafe\u0301", "Cafe\u0301|Jose\u0301" },
        { "A:B:a\u0308", "A:B", "A:B|a\u0308" },
        { "\xff\xfe", "", "(none)|\uFFFD\uFFFD" },
    };
    for (const auto& [name, issuer, expected] : cases) {
        SCOPED_TRACE(name + " / " + issuer);
        // Both text fields are handed to the builder in each row, even when empty, and an empty
        // issuer has to come out as no issuer. The secret "k" is the 6b in the expected line.
        const auto entry
            = MigrationPayloadBuilder().bytesField(1, "k").bytesField(2, name).bytesField(
                3, issuer);
        EXPECT_EQ(payloadAccounts(MigrationPayloadBuilder().addEntry(entry)),
            std::vector<std::string> { std::string(expected) + "|6b|sha1|6|30" });
    }
}

} // namespace
} // namespace tallykeep
