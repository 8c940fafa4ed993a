// URIComponents: the components the link readers rely on, and the strictness of RFC 3986.
#include <gtest/gtest.h>

#include "common/URIComponents.h"

using namespace tallykeep;

namespace {

// A value of nullopt stands for an item without "=", and an empty string for one with nothing
// after it.
URIQueryItem item(std::string name, std::optional<std::string> value)
{
    return { std::move(name), std::move(value) };
}

} // namespace

TEST(URIComponents, ReadsSchemeHostEncodedPathAndDecodedQuery)
{
    // Escapes stay in the path but are decoded in the query. Items are split before decoding, so
    // the "%26" in "A%26B" becomes part of the value and does not start another item. The fragment
    // "top" does not reach the last value.
    const auto components
        = URIComponents::parse("otpauth://totp/ACME:alice%20smith?secret=JBSW&issuer=A%26B#top");
    ASSERT_TRUE(components.has_value());
    EXPECT_EQ(components->scheme, "otpauth");
    EXPECT_EQ(components->host, "totp");
    EXPECT_EQ(components->percentEncodedPath, "/ACME:alice%20smith");
    const std::vector<URIQueryItem> items { item("secret", "JBSW"), item("issuer", "A&B") };
    EXPECT_EQ(components->queryItems, items);
}

TEST(URIComponents, SplitsQueryItemsAtAmpersandsAndTheFirstEqualsSign)
{
    // "e=f=g" splits only at its first "=", "+" stays a plus and does not become a space, and the
    // gap in "&&" counts as an item with an empty name and no value. "n%3D=%3D" is split at its
    // one raw "=" and then decoded to "n=" and "=".
    const auto components = URIComponents::parse("s:?a=1&b&c=&=d&e=f=g&p=a+b&&n%3D=%3D");
    ASSERT_TRUE(components.has_value());
    const std::vector<URIQueryItem> items {
        item("a", "1"),
        item("b", std::nullopt),
        item("c", ""),
        item("", "d"),
        item("e", "f=g"),
        item("p", "a+b"),
        item("", std::nullopt),
        item("n=", "="),
    };
    EXPECT_EQ(components->queryItems, items);
}

TEST(URIComponents, TellsAnEmptyQueryFromNone)
{
    const auto empty = URIComponents::parse("s://h/p?");
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->queryItems.has_value());
    EXPECT_TRUE(empty->queryItems->empty());
    // The "?" comes after "#", so it belongs to the fragment and starts no query.
    const auto none = URIComponents::parse("s://h/p#a?b");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->queryItems.has_value());
}

TEST(URIComponents, ReadsTheHostOfEveryAuthorityForm)
{
    // User info and port are dropped, the case of the host is kept, and an IP literal keeps its
    // brackets. Escapes are decoded ("%74otp" gives "totp") unless the result is not UTF-8, as
    // with "%FF". An empty host is nullopt even when a port follows, and without "//" the text
    // after the scheme is all path.
    const struct {
        std::string_view text;
        std::optional<std::string> host;
        std::string path;
    } cases[] = {
        { "s://user:pw@Host.example:8080/p", "Host.example", "/p" },
        { "s://%74otp/p", "totp", "/p" },
        { "s://[::1]:443", "[::1]", "" },
        { "s://[2001:db8::192.0.2.1]/", "[2001:db8::192.0.2.1]", "/" },
        { "s://[v7.a:b]", "[v7.a:b]", "" },
        { "s://%FF/", "%FF", "/" },
        { "s:///p", std::nullopt, "/p" },
        { "s://:80/p", std::nullopt, "/p" },
        { "s:totp/p", std::nullopt, "totp/p" },
        { "//h/p", "h", "/p" },
    };
    for (const auto& testCase : cases) {
        const auto components = URIComponents::parse(testCase.text);
        ASSERT_TRUE(components.has_value()) << testCase.text;
        EXPECT_EQ(components->host, testCase.host) << testCase.text;
        EXPECT_EQ(components->percentEncodedPath, testCase.path) << testCase.text;
    }
    EXPECT_FALSE(URIComponents::parse("//h/p")->scheme.has_value());
}

TEST(URIComponents, RejectsWhatRfc3986DoesNotAllow)
{
    // The parser refuses the whole text and repairs nothing: a raw space fails where "%20" was
    // read above, and a raw letter outside ASCII fails although its escaped form is accepted.
    for (const std::string_view text : {
             "otpauth://totp/alice smith?secret=A", // raw space
             "otpauth://totp/caf\xC3\xA9?secret=A", // outside ASCII
             "otpauth://totp/a?secret=%2", // cut escape
             "otpauth://totp/a?secret=%G0", // escape without hex digits
             "otpauth://totp/100%", // "%" at the end
             "1otp://totp/a", // scheme not starting with a letter
             "ot_p://totp/a", // "_" in a scheme
             ":totp/a", // empty scheme
             "s://a b/", // space in the host
             "s://a@b@c/", // two userinfos
             "s://h:80a/", // port that is no number
             "s://h:80:81/", // two ports
             "s://[::1/", // unclosed literal
             "s://[1::2::3]/", // two gaps
             "s://[1:2:3:4:5:6:7:8:9]/", // nine pieces
             "s://[1.2.3.256]/", // not IPv6 at all
             "s://[::1]x/", // text after the literal
             "s:/p?q#f#g", // "#" inside the fragment
             "s:/[p]", // brackets in the path
             "s:/p?a=\"b\"", // quote in the query
             "s:/p|q", // bar in the path
             "s:/p\t", // control character
         }) {
        EXPECT_FALSE(URIComponents::parse(text).has_value()) << text;
    }
}

TEST(URIComponents, KeepsAQueryPartAsWrittenWhenItsEscapesAreNotUtf8)
{
    // Name and value are decoded separately, so one can stay as written while the other is
    // decoded: "b%C3" ends in half a character and is kept, and its value still becomes a letter.
    const auto components = URIComponents::parse("s:?a=%FF&b%C3=%C3%A9");
    ASSERT_TRUE(components.has_value());
    const std::vector<URIQueryItem> items { item("a", "%FF"), item("b%C3", "\xC3\xA9") };
    EXPECT_EQ(components->queryItems, items);
}

TEST(URIComponents, PercentDecodingNeedsWholeEscapesAndUtf8)
{
    EXPECT_EQ(percentDecoded("%41%62c+d%2b"), "Abc+d+");
    EXPECT_EQ(percentDecoded("caf%C3%A9"), "caf\xC3\xA9");
    EXPECT_EQ(percentDecoded(""), "");
    EXPECT_EQ(percentDecoded("%4"), std::nullopt);
    // The first "%" is followed by "%4", which is not two hex digits. The decoder does not skip it
    // to reach the valid "%41".
    EXPECT_EQ(percentDecoded("%%41"), std::nullopt);
    // The escape is whole, but the byte it gives is only the start of a UTF-8 sequence. Unlike the
    // query parser, which keeps such a part as written, this function returns nullopt.
    EXPECT_EQ(percentDecoded("%C3"), std::nullopt);
    EXPECT_EQ(percentDecoded("%FF"), std::nullopt);
}
