// Which VaultError case an action or a task threw: the one helper the tests ask this through.
#pragma once

#include <exception>
#include <optional>

#include "errors/VaultError.h"

namespace tallykeep {

// The case of the VaultError in a failure; absent for no failure and for any other error.
std::optional<VaultError::Case> vaultErrorCase(std::exception_ptr failure);

// The case of the VaultError the action throws; absent when it returns. Any other error
// escapes, so that the test reports it as it is.
template <class Action> std::optional<VaultError::Case> vaultErrorOf(Action&& action)
{
    try {
        action();
    } catch (const VaultError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

} // namespace tallykeep
