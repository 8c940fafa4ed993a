// failureMessage: rethrows to tell the silent cancellation from errors with a message.
#include "runtime/FailureMessage.h"

#include "runtime/OperationCancelled.h"

namespace tallykeep {

std::optional<QString> failureMessage(std::exception_ptr failure)
{
    if (!failure) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return unexpectedFailureMessage();
    }
}

QString unexpectedFailureMessage()
{
    return QStringLiteral("The operation couldn\u2019t be completed.");
}

} // namespace tallykeep
