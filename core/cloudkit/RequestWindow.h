// RequestWindow: the age rule of the requests passed between computers (share requests, device
// requests). A request carries its creation time in whole seconds and is accepted from 60 seconds
// before it to less than 900 seconds after it, by the checking computer's clock, fractions of a
// second included. Takes the time as a parameter so that callers and tests choose the clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace tallykeep::RequestWindow {

using TimePoint = std::chrono::system_clock::time_point;

// Whole seconds since 1970-01-01 00:00 UTC, truncated toward zero: a new request's createdAt.
std::int64_t secondsSinceEpoch(TimePoint now);

// True when -60 <= now - createdAt < 900 seconds.
bool contains(std::int64_t createdAt, TimePoint now);

// True when now - createdAt < 900 seconds, however far in the future createdAt lies.
bool isRecent(std::int64_t createdAt, TimePoint now);

// Throws VaultError.expiredDeviceApproval unless contains(createdAt, now).
void check(std::int64_t createdAt, TimePoint now);

} // namespace tallykeep::RequestWindow
