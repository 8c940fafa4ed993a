// VaultDocument: the synced part of a vault, version 1 and its entries in canonical order (by
// the upper-case text of their ids). Validated whenever it is loaded or received; merged entry
// by entry, a removal marker winning.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "otp/OTPAuthURI.h"
#include "vault/CodeEntry.h"

namespace tallykeep {

struct VerificationCode {
    CodeEntry entry;
    OTPAuthURI token;
};

struct VaultDocument {
    std::int64_t version = 1;
    std::vector<CodeEntry> entries;

    bool operator==(const VaultDocument&) const = default;

    // The same document in canonical order with version 1; throws VaultError.invalidVault.
    VaultDocument validated() const;

    // The live entries that parse, each with its account, without repeated accounts.
    std::vector<VerificationCode> verificationCodes() const;
    std::vector<CodeEntry> codes() const;

    // Adds an entry for each account not yet present. Throws the reader's OTPAuthURIError, and
    // changes nothing, when an account's stored link would not read back.
    void add(const std::vector<OTPAuthURI>& accounts);
    void remove(const Uuid& id);
    VaultDocument merging(const VaultDocument& other) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static VaultDocument fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
