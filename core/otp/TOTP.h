// TOTP: the time step of RFC 6238 over a wall-clock time, the code an account shows at that time
// and the seconds until it changes. One integer arithmetic serves both, so that a code and its
// countdown never disagree, not even a nanosecond before a period boundary.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tallykeep {

struct OTPAuthURI;

namespace TOTP {

using TimePoint = std::chrono::system_clock::time_point;

// Whole seconds since 1970 divided by the period; 0 for a time before 1970 (or within its first
// second) and for a period that is not positive.
std::uint64_t counter(int period, TimePoint now);

// The account's code at that time, or the dash when no code can be made (HOTP::noCode).
std::string code(const OTPAuthURI& token, TimePoint now);

// From the period down to 1 within each period, the fraction of a second rounded up; exactly on
// a boundary it is the full period, and the code is already the new one. Before 1970 it keeps
// counting down the same way while the counter stays 0. 0 for a period that is not positive.
std::int64_t secondsLeft(int period, TimePoint now);

} // namespace TOTP
} // namespace tallykeep
