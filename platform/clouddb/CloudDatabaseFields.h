// CloudDatabaseFields: the fields of a record as the cloud database stores them, one byte string
// per record: a version byte, then per field its key, its kind and its value (numbers as eight
// big-endian bytes, so every signed 64-bit value survives exactly). Reading is bounded and strict.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "cloudkit/CloudKitRecord.h"
#include "common/Bytes.h"

namespace tallykeep::CloudDatabaseFields {

using Fields = std::map<std::string, CloudKitValue, std::less<>>;

// A record larger than this is refused when it is written and before it is read. The largest the
// vault writes is its snapshot: a sealed document of at most 524288 bytes and a share manifest of
// at most 49152, with the revision and the keys; the rest leaves room to spare.
inline constexpr std::size_t maximumSize = 524288 + 49152 + 64 * 1024;
inline constexpr std::size_t maximumKeySize = 255;
inline constexpr std::size_t maximumCount = 64;

// Throws CloudKitError.limitExceeded above maximumSize and CloudKitError.invalidArguments for a
// key or a count beyond the limits.
Bytes encode(const Fields& fields);
// Throws CloudKitError.internalError for stored bytes that are not such an encoding.
Fields decode(ByteView stored);

} // namespace tallykeep::CloudDatabaseFields
