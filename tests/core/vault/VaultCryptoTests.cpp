// Tests of backup keys, revision-bound snapshots and the recovery-key text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "HexBytes.h"
#include "VaultErrorCase.h"
#include "common/Uuid.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

using namespace tallykeep;

namespace {

using HexBytes::fromHex;

// Checks the keys derived from a seed, the sealed snapshots made with them, and the text form of
// the seed. A VaultCrypto is built from a seed and a destination, which fix its domain, key and
// token; seal and open then bind a document to that key, domain and revision number. Some tests
// seal with VaultCipher directly, to fix the format from outside or to put bad content inside a
// valid box. Recovery keys need no instance: recoveryKey and parseRecoveryKey are inverse for
// seeds of 32 bytes.
Bytes countingSeed()
{
    Bytes seed;
    for (std::uint8_t value = 0; value < 32; ++value)
        seed.push_back(value);
    return seed;
}

// The entries are deliberately out of id order, one with a link and one without. open returns the
// document in its validated, sorted form, so tests compare with sampleDocument().validated() and
// not with this value.
VaultDocument sampleDocument()
{
    VaultDocument document;
    document.entries.push_back(CodeEntry { *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0"),
        "otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV" });
    document.entries.push_back(
        CodeEntry { *Uuid::parse("00000000-0000-4000-8000-000000000001"), std::nullopt });
    return document;
}

// 256 bits at 5 per character need 52 characters, in 13 groups with 12 dashes, 64 in all. The last
// character carries a single seed bit followed by four zero bits: the final bit of 1F is 1, giving
// 10000, or Q.
constexpr std::string_view countingSeedRecoveryKey
    = "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ";

} // namespace

TEST(VaultCryptoTest, DerivesKeyAndTokenMatchingIndependentHkdfVectors)
{
    // HKDF-SHA256 computed outside the program, seed 00 01 ... 1F, salt = domain.
    struct Case {
        VaultDestination destination;
        std::string_view domain;
        std::string_view keyHex;
        std::string_view token;
    };
    const Case cases[] = {
        { VaultDestination::googleCloud, "io.quorvane.authenticator/v1",
            "98b4f70be2fde9d9001f66cb1b83ca758a623d562fec74e4888a5e71b890c6f3",
            "tH4nVty_P_hwSCFnKJaRlebk5XLUnJ0xhQ3FjjUWYTE" },
        { VaultDestination::cloudKit, "io.quorvane.authenticator/cloudkit/v1",
            "db73a75830582f1c02360ff96ed55ca3b15253c63ceba9c00a7d2e71d3562226",
            "O5voYXFLB07qk_J4Qa3_9hFH9CDuAEhSDALLxB7R6yg" },
    };
    for (const Case& item : cases) {
        const VaultCrypto crypto(countingSeed(), item.destination);
        // The domain is checked first because key and token depend on it: if it fails, the other
        // two mismatches follow from it.
        EXPECT_EQ(crypto.domain(), item.domain);
        EXPECT_EQ(crypto.key(), fromHex(item.keyHex));
        EXPECT_EQ(crypto.token(), item.token);
    }
}

TEST(VaultCryptoTest, OnDeviceHasNoBackupKeys)
{
    // The seed is a good one, so the destination alone causes the error. It comes from the
    // constructor, which means no object without keys can exist.
    EXPECT_EQ(vaultErrorOf([] { VaultCrypto(countingSeed(), VaultDestination::onDevice); }),
        VaultError::Case::invalidVault);
}

TEST(VaultCryptoTest, TokenIsAlways43CharactersOfBase64URL)
{
    // Plain base64 differs from base64url only at the values 62 and 63, which a given token may
    // not contain. About three random tokens in four do, so 64 rounds make a wrong alphabet
    // practically certain to show.
    for (int round = 0; round < 64; ++round) {
        const VaultCrypto crypto(VaultCipher::randomBytes(32), VaultDestination::googleCloud);
        ASSERT_EQ(crypto.token().size(), 43u);
        EXPECT_EQ(crypto.token().find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
            << crypto.token();
    }
}

TEST(VaultCryptoTest, SnapshotOpensOnlyForItsSeedDestinationAndRevision)
{
    const VaultCrypto google(countingSeed(), VaultDestination::googleCloud);
    const VaultCrypto iCloud(countingSeed(), VaultDestination::cloudKit);
    Bytes otherSeed = countingSeed();
    // A single flipped bit in the last byte, 1F to 1E, must be enough to give another key.
    otherSeed[31] ^= 1;
    const VaultCrypto otherGoogle(otherSeed, VaultDestination::googleCloud);

    const Bytes snapshot = google.seal(sampleDocument(), 4);
    EXPECT_EQ(google.open(snapshot, 4), sampleDocument().validated());

    EXPECT_EQ(vaultErrorOf([&] { google.open(snapshot, 5); }), VaultError::Case::invalidVault);
    // Revision 40 begins with the same digit as 4, so a context compared only as a prefix would
    // wrongly open here.
    EXPECT_EQ(vaultErrorOf([&] { google.open(snapshot, 40); }), VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { iCloud.open(snapshot, 4); }), VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { otherGoogle.open(snapshot, 4); }), VaultError::Case::invalidVault);

    // The top of the range must survive both directions without overflow or a change of sign.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(
        iCloud.open(iCloud.seal(sampleDocument(), largest), largest), sampleDocument().validated());
}

TEST(VaultCryptoTest, SnapshotContextIsDomainBarAndDecimalRevision)
{
    // Sealing by hand with a written-out context pins the format. A round trip through seal and
    // open would pass with any format that both share, yet snapshots already stored would stop
    // opening after a change.
    const std::string json = Json::write(sampleDocument().toJson());
    struct Case {
        VaultDestination destination;
        std::uint64_t revision;
        std::string_view context;
    };
    const Case cases[] = {
        { VaultDestination::cloudKit, 7, "io.quorvane.authenticator/cloudkit/v1|7" },
        { VaultDestination::googleCloud, 0, "io.quorvane.authenticator/v1|0" },
        { VaultDestination::googleCloud, 18446744073709551615u,
            "io.quorvane.authenticator/v1|18446744073709551615" },
    };
    for (const Case& item : cases) {
        const VaultCrypto crypto(countingSeed(), item.destination);
        const Bytes box = VaultCipher::seal(viewOf(json), crypto.key(), viewOf(item.context));
        // The sealed JSON still has the entries unsorted, so a match with validated() shows that
        // open does the sorting itself.
        EXPECT_EQ(crypto.open(box, item.revision), sampleDocument().validated()) << item.context;
    }
}

TEST(VaultCryptoTest, OpeningAnythingButAValidDocumentIsInvalidVault)
{
    const VaultCrypto crypto(countingSeed(), VaultDestination::googleCloud);
    // Key and context are right for revision 3, so decryption succeeds and each text is refused
    // for its content.
    const Bytes context = bytesOf(std::string_view("io.quorvane.authenticator/v1|3"));
    // The texts go from no JSON, through a wrong shape, to a well-shaped document that breaks a
    // rule: version 2, an unreadable link, and the same id twice. Callers see one error for all of
    // them, never a JSON exception.
    const std::string_view plaintexts[] = {
        "",
        "not json",
        "[]",
        R"({"version":1})",
        R"({"version":"1","entries":[]})",
        R"({"version":1,"entries":[{"id":"nope"}]})",
        R"({"version":2,"entries":[]})",
        R"({"version":1,"entries":[{"id":"00000000-0000-4000-8000-000000000001","uri":"x"}]})",
        R"({"version":1,"entries":[{"id":"00000000-0000-4000-8000-000000000001"},)"
        R"({"id":"00000000-0000-4000-8000-000000000001"}]})",
    };
    for (std::string_view plaintext : plaintexts) {
        const Bytes box = VaultCipher::seal(viewOf(plaintext), crypto.key(), context);
        EXPECT_EQ(vaultErrorOf([&] { crypto.open(box, 3); }), VaultError::Case::invalidVault);
    }

    Bytes damaged = crypto.seal(sampleDocument(), 3);
    // One changed bit in the middle is caught by the authentication tag, and reported just like
    // bad content.
    damaged[damaged.size() / 2] ^= 0x80;
    EXPECT_EQ(vaultErrorOf([&] { crypto.open(damaged, 3); }), VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { crypto.open(Bytes(27), 3); }), VaultError::Case::invalidVault);
}

TEST(VaultCryptoTest, SnapshotLimitIncludesNonceAndTagAndIsInclusive)
{
    const VaultCrypto crypto(countingSeed(), VaultDestination::cloudKit);
    const std::string prefix = "otpauth://totp/a?secret=";
    VaultDocument document;
    document.entries.push_back(
        CodeEntry { *Uuid::parse("00000000-0000-4000-8000-000000000001"), SecureString(prefix) });
    // The base size already counts the escaped slashes and the quotes. Each added A needs no
    // escaping and so adds exactly one byte. With a limit of 1000, an overhead of 30 and a base of
    // 120, the fill would be 850.
    const std::size_t baseSize = Json::write(document.toJson()).size();
    const std::size_t fillToLimit
        = VaultCrypto::maximumSnapshotSize - VaultCipher::overhead - baseSize;

    document.entries[0].uri = prefix + std::string(fillToLimit, 'A');
    EXPECT_EQ(crypto.seal(document, 1).size(), VaultCrypto::maximumSnapshotSize);

    document.entries[0].uri = prefix + std::string(fillToLimit + 1, 'A');
    // One byte more crosses the limit, and seal throws instead of returning a box that is too
    // large.
    EXPECT_EQ(vaultErrorOf([&] { crypto.seal(document, 1); }), VaultError::Case::backupTooLarge);
}

TEST(VaultCryptoTest, RecoveryKeyIsBase32InGroupsOfFour)
{
    struct Case {
        Bytes bytes;
        std::string_view text;
    };
    // Leftover bits are filled with zeros and no "=" is added: ff is 11111 and 11100, giving 7 and
    // 4. A dash stands only between groups, so 5 bytes give 8 characters and one dash, with none
    // at the end.
    const std::vector<Case> cases = {
        { countingSeed(), countingSeedRecoveryKey },
        { fromHex("00010203040506070809"), "AAAQ-EAYE-AUDA-OCAJ" },
        { fromHex("48656c6c6f"), "JBSW-Y3DP" },
        { fromHex("ff"), "74" },
        { fromHex("ffff"), "777Q" },
        { Bytes {}, "" },
    };
    for (const Case& item : cases)
        EXPECT_EQ(VaultCrypto::recoveryKey(item.bytes), item.text);
}

TEST(VaultCryptoTest, ParseRecoveryKeyIgnoresCaseDashesAndWhiteSpace)
{
    const std::string compact = "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPQ";
    // Two ignored characters after each of the 52 give 156, so the length check must count what
    // remains after skipping.
    std::string spread;
    for (char character : compact)
        spread.append(1, character).append(" \n");
    // The last variant uses a no-break space, an em space and a line separator. They take several
    // bytes in UTF-8, so testing single bytes for ASCII white space would not be enough.
    const std::string variants[] = {
        std::string(countingSeedRecoveryKey),
        "aaaq-eaye-audA-ocaj-bifq-ydio-b4ib-ceqt-cqkr-mfyy-denb-wha5-dypq",
        compact,
        spread,
        "\t--AAAQ\r\nEAYE AUDAOC-AJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ--\n",
        "AAAQ\u00a0EAYE\u2003AUDA\u2028OCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPQ",
    };
    for (const std::string& text : variants)
        EXPECT_EQ(VaultCrypto::parseRecoveryKey(text), countingSeed()) << text;
}

TEST(VaultCryptoTest, ParseRecoveryKeyRefusesMalformedText)
{
    const std::string compact = "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPQ";
    // The last character may only be A or Q, since four of its five bits are unused and must be
    // zero: B is 00001 and R is 10001. The digits 0, 1, 8 and 9 are outside the alphabet and are
    // not read as similar letters. Padding is refused as well. The final text holds a good key,
    // but 5000 spaces exceed what is accepted even for ignored characters.
    const std::string texts[] = {
        "",
        compact.substr(0, 51),
        compact + "A",
        compact.substr(0, 51) + "B",
        compact.substr(0, 51) + "R",
        "0" + compact.substr(1),
        "1" + compact.substr(1),
        "8" + compact.substr(1),
        "9" + compact.substr(1),
        compact.substr(0, 50) + "=Q",
        compact.substr(0, 51) + "Q=",
        compact.substr(0, 51) + "_",
        compact.substr(0, 51) + "\u00c4",
        std::string(countingSeedRecoveryKey) + std::string(5000, ' '),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vaultErrorOf([&] { VaultCrypto::parseRecoveryKey(text); }),
            VaultError::Case::invalidRecoveryKey);
    }
}

TEST(VaultCryptoTest, RecoveryKeyOfAnySeedParsesBackToIt)
{
    std::vector<Bytes> seeds = { Bytes(32, 0x00), Bytes(32, 0xFF) };
    for (int round = 0; round < 200; ++round)
        seeds.push_back(VaultCipher::randomBytes(32));
    for (const Bytes& seed : seeds) {
        const std::string text = VaultCrypto::recoveryKey(seed);
        // 52 characters and 12 dashes, whatever the seed holds.
        ASSERT_EQ(text.size(), 64u);
        EXPECT_EQ(VaultCrypto::parseRecoveryKey(text), seed) << text;
    }
}
