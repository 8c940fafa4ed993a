// The time step, the seconds left and the code of an account at fixed moments, including clocks
// set before 1970, accounts for which no code can be made, and the nanoseconds around a period
// boundary, where a code and its countdown must agree.
#include <chrono>
#include <gtest/gtest.h>

#include "otp/Base32.h"
#include "otp/HOTP.h"
#include "otp/OTPAuthURI.h"
#include "otp/TOTP.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;
using TOTP::TimePoint;

// The clock's own duration may be coarser than a nanosecond, and such a conversion loses digits,
// so it needs the explicit cast.
TimePoint at(std::chrono::nanoseconds sinceEpoch)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(sinceEpoch));
}

// One row of the table: a period in seconds and a time since 1970, then the counter and the
// seconds left that they must give.
struct Moment {
    int period;
    std::chrono::nanoseconds now;
    std::uint64_t counter;
    std::int64_t secondsLeft;
};

TEST(TOTPTest, CounterAndSecondsLeftFollowThePeriodAndTheClock)
{
    // 1000 s is 33 periods of 30 s and 10 s more, so 20 s are left. Part seconds round up: 100.5 s
    // is 2.5 s into period 14 of 7 s, and the 4.5 s left count as 5. Before 1970 the counter stays
    // 0 while the countdown runs on: -10.5 s lies 10.5 s before a boundary, which gives 11. A
    // period of zero or less gives 0 for both.
    const Moment moments[] = {
        { 30, 1000s, 33, 20 },
        { 30, 1019999ms, 33, 1 },
        { 30, 1020s, 34, 30 },
        { 7, 100500ms, 14, 5 },
        { 7, 105s, 15, 7 },
        { 60, 59900ms, 0, 1 },
        { 60, 60s, 1, 60 },
        { 30, -10500ms, 0, 11 },
        { 30, -40s, 0, 10 },
        { 30, 500ms, 0, 30 },
        { 86400, 1700000000250ms, 19675, 6400 },
        { 0, 1000s, 0, 0 },
        { -30, 1000s, 0, 0 },
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(testing::Message()
            << "period " << moment.period << " at " << moment.now.count() << " ns");
        EXPECT_EQ(TOTP::counter(moment.period, at(moment.now)), moment.counter);
        EXPECT_EQ(TOTP::secondsLeft(moment.period, at(moment.now)), moment.secondsLeft);
    }
}

TEST(TOTPTest, TheCodeChangesExactlyWhenTheCountdownStartsOver)
{
    // Every nanosecond around a boundary late in the clock's range, where a time in seconds as
    // a double would have lost the difference.
    const std::chrono::nanoseconds boundary = 4102444800s;
    for (const int period : { 30, 7, 60 }) {
        // The moment is rounded down to a multiple of the period. It already is one for 30 and 60,
        // while for 7 the remainder is 6 and the start becomes 4102444794 s.
        const auto start = boundary - boundary % std::chrono::seconds(period);
        for (auto offset = -3ns; offset <= 3ns; ++offset) {
            SCOPED_TRACE(testing::Message() << "period " << period << " offset " << offset.count());
            const TimePoint now = at(start + offset);
            const bool newPeriod = offset >= 0ns;
            // At the start and after it the counter is start / period, and one nanosecond earlier
            // it is still one less.
            EXPECT_EQ(TOTP::counter(period, now),
                static_cast<std::uint64_t>(start / std::chrono::seconds(period))
                    - (newPeriod ? 0 : 1));
            // The last nanoseconds of a period round up to 1 and never show 0. From the boundary
            // on, the whole period is shown again, since 3 ns are too few to take a second off.
            EXPECT_EQ(TOTP::secondsLeft(period, now), newPeriod ? period : 1);
        }
    }
}

// The secret has to be valid Base32, because the decoded value is used without a check. The period
// keeps its default, which must be 30 seconds for the RFC vectors to match.
OTPAuthURI account(const char* secret, OTPAlgorithm algorithm, int digits)
{
    OTPAuthURI token;
    token.accountName = "alice";
    token.secret = *Base32::decode(secret);
    token.algorithm = algorithm;
    token.digits = digits;
    return token;
}

TEST(TOTPTest, CodesMatchTheTimeBasedVectorsOfRFC6238)
{
    // Each key is as long as its hash: 32, 52 and 103 Base32 characters of 5 bits give 20, 32 and
    // 64 whole bytes.
    const char* sha1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const char* sha256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
    const char* sha512 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                         "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA";
    struct Vector {
        OTPAuthURI token;
        std::chrono::nanoseconds now;
        const char* code;
    };
    // The third row repeats the second with 6 digits and 0.9 s later. Its step ends only at
    // 1111111110 s, so the code is the last six digits of 07081804, with the leading zero kept.
    const Vector vectors[] = {
        { account(sha1, OTPAlgorithm::sha1, 8), 59s, "94287082" },
        { account(sha1, OTPAlgorithm::sha1, 8), 1111111109s, "07081804" },
        { account(sha1, OTPAlgorithm::sha1, 6), 1111111109900ms, "081804" },
        { account(sha256, OTPAlgorithm::sha256, 8), 59s, "46119246" },
        { account(sha512, OTPAlgorithm::sha512, 8), 2000000000s, "38618901" },
    };
    for (const Vector& vector : vectors) {
        SCOPED_TRACE(vector.code);
        EXPECT_EQ(TOTP::code(vector.token, at(vector.now)), vector.code);
    }
}

TEST(TOTPTest, AClockBefore1970KeepsTheFirstCode)
{
    const OTPAuthURI token = account("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", OTPAlgorithm::sha1, 6);
    // Half a second after 1970 the counter is 0. Both earlier clocks must give this same code, and
    // at 30 s counter 1 must give another.
    const std::string first = TOTP::code(token, at(500ms));
    EXPECT_EQ(TOTP::code(token, at(-10500ms)), first);
    EXPECT_EQ(TOTP::code(token, at(-1000000000s)), first);
    EXPECT_NE(TOTP::code(token, at(30s)), first);
}

TEST(TOTPTest, AnAccountWithoutACodeShowsTheDash)
{
    // Nine digits and an empty secret are each enough to rule out a code. The caller then gets the
    // placeholder text and no exception.
    OTPAuthURI nineDigits = account("JBFHX9CSUMMI2IFV", OTPAlgorithm::sha1, 9);
    OTPAuthURI noSecret = account("JBFHX9CSUMMI2IFV", OTPAlgorithm::sha1, 6);
    noSecret.secret.clear();
    EXPECT_EQ(TOTP::code(nineDigits, at(1000s)), HOTP::noCode);
    EXPECT_EQ(TOTP::code(noSecret, at(1000s)), HOTP::noCode);
}

} // namespace
} // namespace tallykeep
