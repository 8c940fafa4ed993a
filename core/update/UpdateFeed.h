// UpdateFeed: the signed feed of the update check, read without Qt. The feed is one JSON object of
// two texts:
//   "item"       standard Base64 of the item, a UTF-8 JSON object
//                {"version": "1.4.2", "downloadPage": "https://example.org/tallykeep/1.4.2"}
//   "signature"  standard Base64 of the 64-byte Ed25519 signature of exactly the item's bytes
// Keys other than these are ignored. Nothing in the item is trusted before the signature verified.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

struct UpdateFeedItem {
    std::string version;
    std::string downloadPage;

    bool operator==(const UpdateFeedItem&) const = default;
};

namespace UpdateFeed {

inline constexpr std::size_t maxSize = 64 * 1024;

// The item's two texts, when the feed is at most maxSize bytes of the shape above and its
// signature verifies under the 32-byte Ed25519 public key; nothing otherwise. The texts are not
// checked further. Never throws.
std::optional<UpdateFeedItem> verifiedItem(std::string_view feed, ByteView publicKey);

// One to four dot-separated decimal numbers of at most nine digits each, the missing ones 0.
std::optional<std::array<std::uint32_t, 4>> versionNumbers(std::string_view text);

} // namespace UpdateFeed

} // namespace tallykeep
