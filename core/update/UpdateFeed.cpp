// UpdateFeed: the signature check first, then the item's JSON, both under the JSON codec's bounds.
#include "update/UpdateFeed.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/Base64.h"
#include "json/Json.h"

namespace tallykeep::UpdateFeed {

namespace {

// Reads the update feed and splits version texts into numbers. verifiedItem parses the envelope,
// decodes both Base64 texts, has verifyEd25519 check the signature over the decoded item, and only
// then parses the item itself. versionNumbers is separate: verifiedItem does not call it, so a
// returned version may still be one it refuses.
constexpr std::size_t publicKeySize = 32;
constexpr std::size_t signatureSize = 64;

bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature)
{
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize) {
        return false;
    }
    const Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
        EVP_PKEY_free);
    const Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The order matters: && stops before a null key or context is used. The digest argument is
    // null because Ed25519 does its own hashing, and OpenSSL offers it only through the one-shot
    // EVP_DigestVerify.
    const bool valid = key && context
        && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(
               context.get(), signature.data(), signature.size(), message.data(), message.size())
            == 1;
    // A failed verification leaves entries that would confuse the next OpenSSL caller.
    ERR_clear_error();
    return valid;
}

} // namespace

std::optional<UpdateFeedItem> verifiedItem(std::string_view feed, ByteView publicKey)
{
    try {
        const auto envelope = Json::parse(feed, maxSize);
        const auto item = Base64::decode(Json::requiredText(envelope, "item"));
        const auto signature = Base64::decode(Json::requiredText(envelope, "signature"));
        if (!item || !signature || !verifyEd25519(publicKey, *item, *signature)) {
            return std::nullopt;
        }
        // Parses the very bytes the signature covered, so what is returned is what was signed.
        const auto fields = Json::parse(textOf(*item), maxSize);
        return UpdateFeedItem {
            Json::requiredText(fields, "version"),
            Json::requiredText(fields, "downloadPage"),
        };
    } catch (const JsonDecodeError&) {
        // A malformed feed gives the same empty result as a failed signature.
        return std::nullopt;
    }
}

std::optional<std::array<std::uint32_t, 4>> versionNumbers(std::string_view text)
{
    std::array<std::uint32_t, 4> numbers {};
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Testing index first keeps a fifth part from being written past the array. An empty part
        // refuses "", "1..2" and "1.4.". Nine digits reach at most 999999999, which fits 32 bits,
        // so the sum below can't overflow.
        if (index == numbers.size() || part.empty() || part.size() > 9) {
            return std::nullopt;
        }
        std::uint32_t number = 0;
        for (const char digit : part) {
            if (digit < '0' || digit > '9') {
                return std::nullopt;
            }
            number = number * 10 + static_cast<std::uint32_t>(digit - '0');
        }
        numbers[index++] = number;
        if (dot == std::string_view::npos) {
            // Parts not given keep their initial 0: "1.4.2" becomes 1, 4, 2, 0.
            return numbers;
        }
        start = dot + 1;
    }
}

} // namespace tallykeep::UpdateFeed
