// CodeEntry: one account of a vault: a UUID and the account's stored otpauth:// text. An entry
// without text is a removal marker, kept so that the removal reaches every copy of the vault.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "common/Bytes.h"
#include "common/Uuid.h"

namespace tallykeep {

struct CodeEntry {
    Uuid id;
    // The link holds the account's secret: it lives in wiping storage.
    std::optional<SecureString> uri;

    bool isRemovalMarker() const { return !uri.has_value(); }

    // Ids equal and texts both absent or canonically equivalent.
    bool operator==(const CodeEntry& other) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CodeEntry fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
