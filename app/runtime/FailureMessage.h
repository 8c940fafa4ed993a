// failureMessage: the one mapping from a failure to the text a user sees, shared by the engine's
// syncError and every view that shows an error. A cancellation has no text: it is never shown.
#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace tallykeep {

// The error's own message (a VaultError's fixed text, a parser's message); absent for
// OperationCancelled; a fixed text for anything that is no std::exception.
std::optional<QString> failureMessage(std::exception_ptr failure);

// The text for a failure that carries no message of its own.
QString unexpectedFailureMessage();

} // namespace tallykeep
