// AddDraft: the two kinds of draft the codes window opens the sheet with.
#include "codes/AddDraft.h"

#include <utility>

namespace tallykeep {

AddDraft AddDraft::manual()
{
    return AddDraft { Uuid::random(), {}, 0, 0, false, std::nullopt };
}

AddDraft AddDraft::importing(std::vector<OTPAuthURI> tokens, int unreadable, int duplicates,
    std::optional<std::string> refusal)
{
    return AddDraft { Uuid::random(), std::move(tokens), unreadable, duplicates, true,
        std::move(refusal) };
}

} // namespace tallykeep
