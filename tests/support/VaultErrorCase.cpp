// VaultErrorCase: rethrows a failure to read its case.
#include "VaultErrorCase.h"

namespace tallykeep {

std::optional<VaultError::Case> vaultErrorCase(std::exception_ptr failure)
{
    if (!failure) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const VaultError& error) {
        return error.errorCase();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tallykeep
