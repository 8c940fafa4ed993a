// VaultDocument: validation, the code views, add and remove, merging and the JSON form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VaultErrorCase.h"
#include "errors/VaultError.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Checks the rules of a vault document: what validated accepts, which entries appear as codes, and
// how add, remove and merging change the list. An entry with a link is live; one without is a
// marker that records a removal and keeps its id. Accounts are compared by what their links parse
// to, while merging works by id. Documents are built from the ids here, named in ascending order,
// so expected lists can be read as sorted by number. The last tests pin the JSON form, where
// decoding checks shape and leaves the rules to validated.
const char* const id1 = "00000000-0000-4000-8000-000000000001";
const char* const id2 = "0000000A-0000-4000-8000-000000000000";
// The first bytes of this id and the next are above 7F, so an order over signed bytes would
// wrongly put them ahead of id1.
const char* const id3 = "90000000-0000-4000-8000-000000000000";
const char* const id4 = "A0000000-0000-4000-8000-000000000000";
// Well formed but in no document here, for removing something that does not exist.
const char* const unknownId = "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF";

Uuid uuid(const char* text)
{
    return Uuid::parse(text).value();
}

// The link is not checked, which lets tests place unreadable text in an entry.
CodeEntry live(const char* id, std::string uri)
{
    return { uuid(id), SecureString(uri) };
}

CodeEntry marker(const char* id)
{
    return { uuid(id), std::nullopt };
}

// The ten secret bytes are what JBSWY3DPEHPK3PXP decodes to, so an account built here equals one
// parsed from the links below when issuer and name agree. The other settings keep their defaults.
OTPAuthURI account(std::optional<std::string> issuer, std::string name)
{
    OTPAuthURI result;
    result.issuer = std::move(issuer);
    result.accountName = std::move(name);
    result.secret = Bytes { 'H', 'e', 'l', 'l', 'o', '!', 0xDE, 0xAD, 0xBE, 0xEF };
    return result;
}

const std::string alice = "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME"
                          "&algorithm=SHA1&digits=6&period=30";
// The same account as alice, written differently.
const std::string aliceAgain = "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV";
const std::string bob = "otpauth://totp/bob?secret=JBFHX9CSUMMI2IFV";

// Only the exception matters, so the returned document is discarded.
std::optional<VaultError::Case> validationError(const VaultDocument& document)
{
    return vaultErrorOf([&] { static_cast<void>(document.validated()); });
}

TEST(VaultDocument, ValidatedRefusesBadVersionsDuplicateIdsAndUnreadableEntries)
{
    // The entry is valid and the next document has none at all, so the version alone is refused in
    // both.
    EXPECT_EQ(validationError({ 2, { live(id1, alice) } }), VaultError::Case::invalidVault);
    EXPECT_EQ(validationError({ 0, {} }), VaultError::Case::invalidVault);
    // A marker counts as a use of its id, so a live entry may not share it.
    EXPECT_EQ(
        validationError({ 1, { live(id1, alice), marker(id1) } }), VaultError::Case::invalidVault);
    EXPECT_EQ(validationError({ 1, { live(id1, alice), live(id2, "https://example.com/") } }),
        VaultError::Case::invalidVault);
    // This link is well formed but counter-based, and one such entry makes the whole document
    // invalid.
    EXPECT_EQ(
        validationError({ 1, { live(id1, "otpauth://hotp/A?secret=JBFHX9CSUMMI2IFV&counter=1") } }),
        VaultError::Case::invalidVault);
}

TEST(VaultDocument, ValidatedSortsByIdAndKeepsMarkersAndRepeatedAccounts)
{
    // Both links name the same account under different ids. Validation keeps both; collapsing them
    // is left to the code views.
    const VaultDocument document { 1, { live(id4, alice), marker(id3), live(id1, aliceAgain) } };
    const VaultDocument sorted { 1, { live(id1, aliceAgain), marker(id3), live(id4, alice) } };
    EXPECT_EQ(document.validated(), sorted);

    // Equal accounts collapse to the first in list order.
    const auto codes = document.verificationCodes();
    ASSERT_EQ(codes.size(), 1U);
    EXPECT_EQ(codes[0].entry, live(id4, alice));
    EXPECT_EQ(codes[0].token, OTPAuthURI::parse(alice));
    // Sorting puts id1 first, so now its entry is the one shown. The survivor depends on list
    // order, not on how the link is written.
    EXPECT_EQ(sorted.codes(), std::vector<CodeEntry> { live(id1, aliceAgain) });

    const VaultDocument onlyMarkers { 1, { marker(id2), marker(id1) } };
    EXPECT_EQ(onlyMarkers.validated(), (VaultDocument { 1, { marker(id1), marker(id2) } }));
    EXPECT_TRUE(onlyMarkers.codes().empty());
}

TEST(VaultDocument, CodesSkipMarkersAndUnreadableEntries)
{
    // Unlike validated, codes passes over a link it cannot read, so one bad entry does not hide
    // the others.
    const VaultDocument document { 1,
        { marker(id1), live(id2, "otpauth://totp/?"), live(id3, bob) } };
    EXPECT_EQ(document.codes(), std::vector<CodeEntry> { live(id3, bob) });
}

TEST(VaultDocument, AddSkipsAccountsAlreadyLiveAndRepeated)
{
    VaultDocument document { 1, { marker(id1), live(id2, alice) } };
    const auto bobAccount = account(std::nullopt, "bob");
    const auto carol = account("Issuer", "carol");
    // Four accounts are passed, but the first is already live under id2 and bob comes twice. Two
    // remain, so the list grows from 2 to 4.
    document.add({ OTPAuthURI::parse(aliceAgain), bobAccount, carol, bobAccount });

    ASSERT_EQ(document.entries.size(), 4U);
    // add leaves the list in validated order, so no separate sort is needed afterwards.
    EXPECT_EQ(document, document.validated());
    std::vector<std::string> added;
    for (const auto& entry : document.entries) {
        // New entries get fresh ids that the test cannot predict, so they are found by excluding
        // the known ones and then compared by link in any order.
        if (entry.id != uuid(id1) && entry.id != uuid(id2)) {
            added.emplace_back(entry.uri.value());
        }
    }
    EXPECT_EQ(added.size(), 2U);
    EXPECT_NE(std::find(added.begin(), added.end(), bobAccount.uriString()), added.end());
    EXPECT_NE(std::find(added.begin(), added.end(), carol.uriString()), added.end());
    EXPECT_EQ(document.entries.front(), marker(id1));

    // An account whose only entry is a marker comes back under a new id; the marker stays.
    VaultDocument removed { 1, { live(id1, bob) } };
    removed.remove(uuid(id1));
    removed.add({ bobAccount });
    ASSERT_EQ(removed.entries.size(), 2U);
    EXPECT_EQ(removed.codes().size(), 1U);
    EXPECT_NE(std::find(removed.entries.begin(), removed.entries.end(), marker(id1)),
        removed.entries.end());
}

TEST(VaultDocument, AddRefusesAnAccountWhoseLinkDoesNotReadBackAndChangesNothing)
{
    VaultDocument document { 1, { live(id1, alice) } };
    const auto before = document;
    try {
        // bob alone would be accepted. The name "x:" makes a link that reads as issuer "x" with an
        // empty account, so the call throws, and bob must not be left behind: add takes the whole
        // list or nothing.
        document.add({ account(std::nullopt, "bob"), account(std::nullopt, "x:") });
        ADD_FAILURE() << "added";
    } catch (const OTPAuthURIError& error) {
        EXPECT_EQ(error.errorCase(), OTPAuthURIError::Case::emptyAccountName);
    }
    EXPECT_EQ(document, before);
}

TEST(VaultDocument, AddComparesAccountsAsTheirLinksReadBack)
{
    // Without an issuer "a:b" is stored as a link that reads back as issuer "a", account "b".
    VaultDocument document;
    document.add({ account(std::nullopt, "a:b") });
    // Compared as given, the two accounts differ in issuer and name, and a second entry would
    // appear.
    document.add({ account("a", "b") });
    ASSERT_EQ(document.entries.size(), 1U);
    EXPECT_EQ(document.verificationCodes().at(0).token, account("a", "b"));
    EXPECT_NO_THROW(document.validated());
}

TEST(VaultDocument, RemoveTurnsEveryEntryOfTheAccountIntoAMarker)
{
    // Either twin may be named. If only that entry became a marker, the other would still be live
    // and the account would show up again in the codes.
    for (const char* removedId : { id1, id3 }) {
        VaultDocument document { 1, { live(id1, alice), live(id2, bob), live(id3, aliceAgain) } };
        document.remove(uuid(removedId));
        EXPECT_EQ(document, (VaultDocument { 1, { marker(id1), live(id2, bob), marker(id3) } }));
    }
}

TEST(VaultDocument, RemoveIgnoresUnknownIdsMarkersAndUnreadableEntries)
{
    // Three harmless calls: an id not present, an entry that is already a marker, and a link that
    // yields no account to match against. None may throw or change the list.
    const VaultDocument before { 1, { marker(id1), live(id2, "not a link"), live(id3, alice) } };
    for (const char* id : { unknownId, id1, id2 }) {
        auto document = before;
        document.remove(uuid(id));
        EXPECT_EQ(document, before) << id;
    }
}

TEST(VaultDocument, MergeGivesTheSameResultWhicheverSideReceives)
{
    // "B" orders before "a", "%" before digits.
    const std::string upper = "otpauth://totp/B?secret=JBFHX9CSUMMI2IFV";
    const std::string lower = "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV";
    // "%41" decodes to A, which would order after 0. Expecting this link to win shows that the raw
    // link text is compared, not the decoded name.
    const std::string percent = "otpauth://totp/%41?secret=JBFHX9CSUMMI2IFV";
    const std::string digit = "otpauth://totp/0?secret=JBFHX9CSUMMI2IFV";
    struct Case {
        const char* name;
        VaultDocument left;
        VaultDocument right;
        VaultDocument expected;
    };
    // Entries are matched by id. A marker beats a live link, two different links give the one that
    // orders first, and an id on one side only is kept. The last case starts from versions 2 and 7
    // and still yields version 1, sorted by id.
    const Case cases[] = {
        { "empty side", {}, { 1, { live(id3, alice), marker(id1) } },
            { 1, { marker(id1), live(id3, alice) } } },
        { "removal wins", { 1, { live(id1, alice) } }, { 1, { marker(id1) } },
            { 1, { marker(id1) } } },
        { "text order", { 1, { live(id1, lower) } }, { 1, { live(id1, upper) } },
            { 1, { live(id1, upper) } } },
        { "percent first", { 1, { live(id1, digit) } }, { 1, { live(id1, percent) } },
            { 1, { live(id1, percent) } } },
        { "identical", { 1, { live(id1, alice) } }, { 1, { live(id1, alice) } },
            { 1, { live(id1, alice) } } },
        { "one-sided kept", { 2, { live(id4, alice), marker(id2) } },
            { 7, { marker(id3), live(id1, bob) } },
            { 1, { live(id1, bob), marker(id2), marker(id3), live(id4, alice) } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left.merging(c.right), c.expected);
        // Swapping the sides must change nothing, or two devices merging each other's copies could
        // end up with different lists.
        EXPECT_EQ(c.right.merging(c.left), c.expected);
    }
}

TEST(VaultDocument, MergeKeepsTheReceiversTextWhenTextsAreOnlyCanonicallyEqual)
{
    const std::string composed = "otpauth://totp/\xC3\xA9?secret=JBFHX9CSUMMI2IFV";
    const std::string decomposed = "otpauth://totp/e\xCC\x81?secret=JBFHX9CSUMMI2IFV";
    const VaultDocument left { 1, { live(id1, composed) } };
    const VaultDocument right { 1, { live(id1, decomposed) } };
    // By byte order the decomposed text would win both times, since "e" is 65 and the other begins
    // with C3. Canonically equal texts are instead no conflict, and the receiver keeps its own
    // bytes.
    EXPECT_EQ(left.merging(right).entries.at(0).uri, composed);
    EXPECT_EQ(right.merging(left).entries.at(0).uri, decomposed);
    EXPECT_EQ(left, right);
    // Guards against an equality so lenient that it ignores whether an entry is live.
    EXPECT_NE(left, (VaultDocument { 1, { marker(id1) } }));
}

TEST(VaultDocument, WritesExactJson)
{
    const VaultDocument document { 1, { live(id1, alice), marker(id2) } };
    // A marker has no uri key at all, ids are written in upper case, and slashes are escaped.
    EXPECT_EQ(Json::write(document.toJson()),
        R"({"entries":[{"id":"00000000-0000-4000-8000-000000000001","uri":"otpauth:\/\/totp\/)"
        R"(ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME&algorithm=SHA1&digits=6&period=30"},)"
        R"({"id":"0000000A-0000-4000-8000-000000000000"}],"version":1})");
    EXPECT_EQ(Json::write(VaultDocument {}.toJson()), R"({"entries":[],"version":1})");
}

TEST(VaultDocument, ReadsNullUriAsMarkerLowerCaseIdsAndIgnoresUnknownKeys)
{
    const auto document = Json::decode<VaultDocument>(
        R"({"unknown":{"x":[1]},"version":1,"entries":[)"
        R"({"id":"0000000a-0000-4000-8000-000000000000","uri":null,"extra":true},)"
        R"({"id":"00000000-0000-4000-8000-000000000001","uri":"otpauth:\/\/totp\/bob?)"
        R"(secret=JBFHX9CSUMMI2IFV"},{"id":"90000000-0000-4000-8000-000000000000"}]})");
    EXPECT_EQ(document, (VaultDocument { 1, { marker(id2), live(id1, bob), marker(id3) } }));
    // Decoding keeps the order of the list, with id2 ahead of id1, and writing does not sort
    // either. The null link and the unknown keys are gone.
    EXPECT_EQ(Json::write(document.toJson()),
        R"({"entries":[{"id":"0000000A-0000-4000-8000-000000000000"},)"
        R"({"id":"00000000-0000-4000-8000-000000000001","uri":"otpauth:\/\/totp\/bob?)"
        R"(secret=JBFHX9CSUMMI2IFV"},{"id":"90000000-0000-4000-8000-000000000000"}],)"
        R"("version":1})");

    // The shape decodes; the rules of a valid document come afterwards.
    const auto future = Json::decode<VaultDocument>(R"({"version":2,"entries":[]})");
    EXPECT_EQ(future.version, 2);
    EXPECT_EQ(validationError(future), VaultError::Case::invalidVault);
}

TEST(VaultDocument, RefusesJsonOfAnotherShapeWithTheFixedMessage)
{
    const std::string entry = R"({"id":"00000000-0000-4000-8000-000000000001"})";
    // The version must be an integer, so 1.0 fails although its value is whole, and
    // 9223372036854775808 is one above the largest signed 64-bit value. Null is refused here,
    // while a null uri is allowed. The short id lacks one digit of its last group.
    const std::string inputs[] = {
        R"({"entries":[]})",
        R"({"version":1})",
        R"({"version":null,"entries":[]})",
        R"({"version":1.0,"entries":[]})",
        R"({"version":"1","entries":[]})",
        R"({"version":9223372036854775808,"entries":[]})",
        R"({"version":1,"entries":{}})",
        R"({"version":1,"entries":[[]]})",
        R"({"version":1,"entries":[{"uri":"otpauth:\/\/totp\/a?secret=JBSWY3DPEHPK3PXP"}]})",
        R"({"version":1,"entries":[{"id":1}]})",
        R"({"version":1,"entries":[{"id":"00000000-0000-4000-8000-00000000001"}]})",
        R"({"version":1,"entries":[)" + entry.substr(0, entry.size() - 1) + R"(,"uri":7}]})",
        R"([1])",
    };
    for (const auto& input : inputs) {
        try {
            Json::decode<VaultDocument>(input);
            ADD_FAILURE() << "decoded: " << input;
        } catch (const JsonDecodeError& error) {
            // The same sentence appears whatever was wrong, with curly apostrophes, so nothing
            // from the input reaches the message.
            EXPECT_EQ(error.what(),
                std::string("The data couldn\u2019t be read because it "
                            "isn\u2019t in the correct format."));
        }
    }
}

} // namespace
} // namespace tallykeep
