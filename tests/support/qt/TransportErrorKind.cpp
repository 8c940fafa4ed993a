// TransportErrorKind: the failure rethrown and caught by type.
#include "TransportErrorKind.h"

namespace tallykeep {

std::optional<TransportError::Kind> transportErrorKind(std::exception_ptr failure)
{
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const TransportError& error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace tallykeep
