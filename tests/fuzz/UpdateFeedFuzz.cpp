// Fuzzes the update feed's reader two ways. The input as a whole feed, under a key the fuzzer
// never sees the private half of: it must be refused without a throw. And the input as the item
// of a feed signed with a test key: then the item's own JSON is what is read, and the reader must
// return exactly the two texts of that JSON, or nothing when it lacks them or the feed is too
// large. The input is also read as a version text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <openssl/evp.h>

#include "FuzzSupport.h"
#include "common/Base64.h"
#include "update/UpdateFeed.h"
#include "json/Json.h"

namespace {

using namespace tallykeep;

struct TestKey {
    Bytes publicKey = Bytes(32);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> privateKey { nullptr, EVP_PKEY_free };
};

const TestKey& testKey()
{
    static const TestKey key = [] {
        TestKey made;
        const Bytes seed(32, 0x42);
        made.privateKey.reset(
            EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
        std::size_t length = made.publicKey.size();
        EVP_PKEY_get_raw_public_key(made.privateKey.get(), made.publicKey.data(), &length);
        return made;
    }();
    return key;
}

Bytes signature(ByteView message)
{
    Bytes signed64(64);
    std::size_t length = signed64.size();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
        EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, testKey().privateKey.get());
    EVP_DigestSign(context.get(), signed64.data(), &length, message.data(), message.size());
    return signed64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using FuzzSupport::check;
    const ByteView input(data, size);
    const Bytes otherKey(32, 0x17);
    check(!UpdateFeed::verifiedItem(FuzzSupport::textOf(data, size), otherKey));

    const std::string feed = Json::write(nlohmann::json {
        { "item", Base64::encode(input) }, { "signature", Base64::encode(signature(input)) } });
    std::optional<UpdateFeedItem> expected;
    try {
        const auto fields = Json::parse(FuzzSupport::textOf(data, size), UpdateFeed::maxSize);
        expected = UpdateFeedItem { Json::requiredText(fields, "version"),
            Json::requiredText(fields, "downloadPage") };
    } catch (const JsonDecodeError&) {
    }
    const auto item = UpdateFeed::verifiedItem(feed, testKey().publicKey);
    check(feed.size() > UpdateFeed::maxSize ? !item : item == expected);

    const auto numbers = UpdateFeed::versionNumbers(FuzzSupport::textOf(data, size));
    check(!numbers || size <= 4 * 9 + 3);
    return 0;
}
