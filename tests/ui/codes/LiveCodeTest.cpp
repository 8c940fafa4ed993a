// The counter, the seconds left and the code of an account at fixed moments, including clocks
// set before 1970 and accounts for which no code can be made.
#include <gtest/gtest.h>

#include "codes/LiveCode.h"
#include "otp/Base32.h"
#include "otp/HOTP.h"
#include "otp/OTPAuthURI.h"

namespace tallykeep {
namespace {

// Calls LiveCode with fixed times in seconds since 1970 and compares the counter, the seconds left
// and the finished code. A Moment holds the first two results together because both follow from
// where the time falls within its period. The code tests build their tokens with account(), which
// leaves the period at its default.
struct Moment {
    int period;
    double now;
    std::uint64_t counter;
    std::int64_t secondsLeft;
};

TEST(LiveCodeTest, CounterAndSecondsLeftFollowThePeriodAndTheClock)
{
    // With period 30 at 1000.0, 33 periods end at 990, so the counter is 33 and 20 seconds remain.
    // A part of a second counts as a whole one: at 100.5 with period 7, 4.5 seconds are left and 5
    // is expected. Before 1970 the counter stays 0 while the seconds still run to the next
    // boundary: -40.0 is 10 before -30. A zero or negative period gives 0 for both.
    const Moment moments[] = {
        { 30, 1000.0, 33, 20 },
        { 30, 1019.999, 33, 1 },
        { 30, 1020.0, 34, 30 },
        { 7, 100.5, 14, 5 },
        { 7, 105.0, 15, 7 },
        { 60, 59.9, 0, 1 },
        { 60, 60.0, 1, 60 },
        { 30, -10.5, 0, 11 },
        { 30, -40.0, 0, 10 },
        { 30, 0.5, 0, 30 },
        { 86400, 1700000000.25, 19675, 6400 },
        { 0, 1000.0, 0, 0 },
        { -30, 1000.0, 0, 0 },
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(testing::Message() << "period " << moment.period << " at " << moment.now);
        EXPECT_EQ(LiveCode::counter(moment.period, moment.now), moment.counter);
        EXPECT_EQ(LiveCode::secondsLeft(moment.period, moment.now), moment.secondsLeft);
    }
}

OTPAuthURI account(const char* secret, OTPAlgorithm algorithm, int digits)
{
    OTPAuthURI token;
    token.accountName = "alice";
    // The decoded value is used without a check, so callers must pass valid Base32.
    token.secret = *Base32::decode(secret);
    token.algorithm = algorithm;
    token.digits = digits;
    return token;
}

TEST(LiveCodeTest, CodesMatchTheTimeBasedVectorsOfRFC6238)
{
    const char* sha1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const char* sha256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
    const char* sha512 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                         "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA";
    struct Vector {
        OTPAuthURI token;
        double now;
        const char* code;
    };
    // The codes are strings because leading zeros count: six digits of 07081804 are 081804. The .9
    // must not change the counter, and 20000000000 no longer fits in 32 bits.
    const Vector vectors[] = {
        { account(sha1, OTPAlgorithm::sha1, 8), 59, "94287082" },
        { account(sha1, OTPAlgorithm::sha1, 8), 1111111109, "07081804" },
        { account(sha1, OTPAlgorithm::sha1, 6), 1111111109.9, "081804" },
        { account(sha256, OTPAlgorithm::sha256, 8), 59, "46119246" },
        { account(sha512, OTPAlgorithm::sha512, 8), 20000000000, "47863826" },
    };
    for (const Vector& vector : vectors) {
        SCOPED_TRACE(vector.code);
        EXPECT_EQ(LiveCode::value(vector.token, vector.now), vector.code);
    }
}

TEST(LiveCodeTest, AClockBefore1970KeepsTheFirstCode)
{
    const OTPAuthURI token = account("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", OTPAlgorithm::sha1, 6);
    const std::string first = LiveCode::value(token, 0.5);
    EXPECT_EQ(LiveCode::value(token, -10.5), first);
    EXPECT_EQ(LiveCode::value(token, -1e9), first);
    // Without this, a code that ignored the clock would pass the checks above.
    EXPECT_NE(LiveCode::value(token, 30.0), first);
}

TEST(LiveCodeTest, AnAccountWithoutACodeShowsTheDash)
{
    OTPAuthURI nineDigits = account("JBFHX9CSUMMI2IFV", OTPAlgorithm::sha1, 9);
    OTPAuthURI noSecret = account("JBFHX9CSUMMI2IFV", OTPAlgorithm::sha1, 6);
    // Cleared after a valid decode, so the empty secret is the only thing wrong with this token.
    noSecret.secret.clear();
    EXPECT_EQ(LiveCode::value(nineDigits, 1000), HOTP::noCode);
    EXPECT_EQ(LiveCode::value(noSecret, 1000), HOTP::noCode);
}

} // namespace
} // namespace tallykeep
