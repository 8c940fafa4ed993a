// CloudKitErrorCode: the failure rethrown and caught by type.
#include "CloudKitErrorCode.h"

namespace tallykeep {

std::optional<CloudKitError::Code> cloudKitCode(std::exception_ptr failure)
{
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const CloudKitError& error) {
        return error.code();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace tallykeep
