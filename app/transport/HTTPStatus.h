// HTTPStatus: the one way a client turns a reply status it does not accept into its error: the
// first matching entry of its table, else the fallback. 3xx replies are never followed, so a
// redirect reaches this like any other unexpected status.
#pragma once

#include <initializer_list>

#include "errors/VaultError.h"

namespace tallykeep::HTTPStatus {

inline constexpr int ok = 200;
inline constexpr int badRequest = 400;
inline constexpr int unauthorized = 401;
inline constexpr int forbidden = 403;
inline constexpr int notFound = 404;
inline constexpr int conflict = 409;

struct Mapping {
    int status;
    VaultError::Case error;
};

[[noreturn]] inline void fail(
    int status, std::initializer_list<Mapping> table, VaultError::Case fallback)
{
    for (const auto& entry : table) {
        if (entry.status == status) {
            throw VaultError(entry.error);
        }
    }
    throw VaultError(fallback);
}

} // namespace tallykeep::HTTPStatus
