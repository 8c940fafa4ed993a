// LiveCode: counter and seconds left in double precision, in the order the rows have always
// computed them, so that a code and its countdown never disagree at a period boundary.
#include "codes/LiveCode.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "otp/HOTP.h"
#include "otp/OTPAuthURI.h"

namespace tallykeep::LiveCode {

double systemNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

std::uint64_t counter(int period, double now)
{
    if (period <= 0) {
        return 0;
    }
    const double seconds = std::floor(now);
    // The negated test also sends NaN to counter 0.
    if (!(seconds > 0)) {
        return 0;
    }
    // 2^64: a clock this far ahead stays on the last step instead of wrapping.
    if (seconds >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(period);
    }
    return static_cast<std::uint64_t>(seconds) / static_cast<std::uint64_t>(period);
}

std::string value(const OTPAuthURI& token, double now)
{
    return HOTP::generate(token.secret, counter(token.period, now), token.algorithm, token.digits);
}

std::int64_t secondsLeft(int period, double now)
{
    if (period <= 0) {
        return 0;
    }
    const double length = period;
    double left = std::floor(now / length);
    left = left * length;
    left = left - now;
    left = left + length;
    return static_cast<std::int64_t>(std::ceil(left));
}

} // namespace tallykeep::LiveCode
