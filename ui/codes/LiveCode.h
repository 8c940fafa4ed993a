// LiveCode: the code an account shows at a moment and the seconds until it changes, computed
// from a wall-clock time in seconds since 1970 so that the rows and the tests share one clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tallykeep {

struct OTPAuthURI;

namespace LiveCode {

// Seconds since 1970, with their fraction; negative before 1970.
using Clock = std::function<double()>;

// The system's wall clock.
double systemNow();

// The time step of RFC 6238: whole seconds since 1970 divided by the period; 0 for a clock set
// before 1970 and for a period that is not positive.
std::uint64_t counter(int period, double now);

// The account's code at that moment, or the dash when no code can be made.
std::string value(const OTPAuthURI& token, double now);

// From the period down to 1 within each period; exactly on a boundary it is the full period.
std::int64_t secondsLeft(int period, double now);

} // namespace LiveCode
} // namespace tallykeep
