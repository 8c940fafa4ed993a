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

// A record larger than this is refused: the largest the vault writes is a little over 560 KiB.
inline constexpr std::size_t maximumSize = 1024 * 1024;
inline constexpr std::size_t maximumKeySize = 255;
inline constexpr std::size_t maximumCount = 64;

// Throws CloudKitError.limitExceeded above maximumSize and CloudKitError.invalidArguments for a
// key or a count beyond the limits.
Bytes encode(const Fields& fields);
// Throws CloudKitError.internalError for stored bytes that are not such an encoding.
Fields decode(ByteView stored);

} // namespace tallykeep::CloudDatabaseFields
