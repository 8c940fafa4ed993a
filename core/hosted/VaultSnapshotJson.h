// VaultSnapshotJson: the body of the hosted snapshot interface ("v1/vault"), in both directions:
// {"ciphertext": padded standard Base64, "revision": a JSON number}. Qt-free, so that the reply
// decoder can be fuzzed in the core build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::VaultSnapshotJson {

struct Body {
    std::uint64_t revision = 0;
    Bytes ciphertext;

    bool operator==(const Body&) const = default;
};

// The largest ciphertext any backup destination accepts.
inline constexpr std::size_t maxCiphertextSize = 524288;
// The longest body the writer can produce for a ciphertext of the largest size, where every "/"
// of its Base64 is written as "\/"; a reply longer than this cannot be a valid snapshot.
inline constexpr std::size_t maxBodySize = 2 * ((maxCiphertextSize + 2) / 3 * 4) + 64;

std::string encode(std::uint64_t revision, ByteView ciphertext);
// Throws JsonDecodeError for anything but an object with a non-negative 64-bit integer "revision"
// and canonical padded Base64 "ciphertext" (other keys ignored), or for text over maxSize.
Body decode(std::string_view text, std::size_t maxSize = maxBodySize);

} // namespace tallykeep::VaultSnapshotJson
