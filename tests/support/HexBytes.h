// HexBytes: test vectors written as hexadecimal, the way the RFCs and NIST print them.
#pragma once

#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::HexBytes {

// Lower- or upper-case pairs; anything else fails the calling test.
Bytes fromHex(std::string_view hex);
// Lower case, with the program's own writer (Hex::encode), whose vectors its own test pins.
std::string toHex(ByteView bytes);

} // namespace tallykeep::HexBytes
