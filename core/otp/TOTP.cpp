// TOTP: floor division on the clock's own ticks, so the counter and the seconds left come from
// the same step boundaries.
#include "otp/TOTP.h"

#include "otp/HOTP.h"
#include "otp/OTPAuthURI.h"

namespace tallykeep::TOTP {
namespace {

using std::chrono::seconds;

// The start of the period that holds the time, on the clock's own resolution.
TimePoint periodStart(int period, TimePoint now)
{
    const auto length = std::chrono::duration_cast<TimePoint::duration>(seconds(period));
    auto steps = now.time_since_epoch() / length;
    // Division truncates towards zero; a time before 1970 belongs to the step below.
    if (now.time_since_epoch() % length < TimePoint::duration::zero()) {
        --steps;
    }
    return TimePoint(steps * length);
}

} // namespace

std::uint64_t counter(int period, TimePoint now)
{
    if (period <= 0) {
        return 0;
    }
    const auto whole = std::chrono::floor<seconds>(now.time_since_epoch()).count();
    if (whole <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(whole) / static_cast<std::uint64_t>(period);
}

std::string code(const OTPAuthURI& token, TimePoint now)
{
    return HOTP::generate(token.secret, counter(token.period, now), token.algorithm, token.digits);
}

std::int64_t secondsLeft(int period, TimePoint now)
{
    if (period <= 0) {
        return 0;
    }
    const TimePoint next = periodStart(period, now) + seconds(period);
    return std::chrono::ceil<seconds>(next - now).count();
}

} // namespace tallykeep::TOTP
