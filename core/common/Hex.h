// Hex: bytes written as lower-case hexadecimal, two digits a byte, as digests and random names
// are shown in identifiers (zone names, hashed nonces, record and share names).
#pragma once

#include <string>

#include "common/Bytes.h"

namespace tallykeep::Hex {

std::string encode(ByteView bytes);

} // namespace tallykeep::Hex
