// AddDraft: what the add-code sheet opens with: nothing yet, for typing a setup key, or the new
// accounts of an import that the codes window has already checked against the vault.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Uuid.h"
#include "otp/OTPAuthURI.h"

namespace tallykeep {

struct AddDraft {
    // Fresh for every draft, so that a new draft is always a new sheet.
    Uuid id;
    std::vector<OTPAuthURI> tokens;
    int unreadable = 0;
    int duplicates = 0;
    bool isImport = false;
    // Why saving the import would be refused, told before the user confirms.
    std::optional<std::string> refusal;

    static AddDraft manual();
    static AddDraft importing(std::vector<OTPAuthURI> tokens, int unreadable, int duplicates,
        std::optional<std::string> refusal = std::nullopt);
};

} // namespace tallykeep
