// The JSON codec of every stored and exchanged record: nlohmann-json underneath, our writer on
// top. Written JSON has no white space, keys in sorted order, "/" inside texts as "\/", non-ASCII
// text as UTF-8, and exact 64-bit integers. A decoding failure is a JsonDecodeError with a fixed
// message: the parser's own messages quote what they read, which can be a secret.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

class JsonDecodeError : public std::runtime_error {
public:
    JsonDecodeError();
};

namespace Json {

// Compact, sorted keys, "/" escaped as "\/".
std::string write(const nlohmann::json& value);
// Throws JsonDecodeError; never quotes the input.
nlohmann::json parse(std::string_view text);

} // namespace Json

} // namespace tallykeep
