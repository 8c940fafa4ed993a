// The timed clear of copied secrets over an in-memory pasteboard, on real (short) lifetimes.
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "FakePasteboard.h"
#include "pasteboard/SecretPasteboard.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;

constexpr auto lifetime = 300ms;
constexpr int patience = 5000;

class SecretPasteboardTest : public testing::Test {
protected:
    bool waitForClear(int clears = 1)
    {
        return QTest::qWaitFor([&] { return m_pasteboard.clearCount() >= clears; }, patience);
    }

    FakePasteboard m_pasteboard;
    SecretPasteboard m_secrets { m_pasteboard };
};

TEST_F(SecretPasteboardTest, ClearsAnUnchangedCopyOnceItsLifetimeIsOver)
{
    QElapsedTimer clock;
    clock.start();
    m_secrets.copySecret(QStringLiteral("123456"), lifetime);
    EXPECT_EQ(m_pasteboard.contents(), QStringLiteral("123456"));

    ASSERT_TRUE(waitForClear());
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_FALSE(m_pasteboard.contents());
    QTest::qWait(100);
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
}

TEST_F(SecretPasteboardTest, ASecondCopyClearsOnlyAtTheEndOfItsOwnLifetime)
{
    for (const auto* second : { "654321", "123456" }) {
        SCOPED_TRACE(second);
        FakePasteboard pasteboard;
        SecretPasteboard secrets(pasteboard);
        secrets.copySecret(QStringLiteral("123456"), lifetime);
        QTest::qWait(150);
        QElapsedTimer clock;
        clock.start();
        secrets.copySecret(QString::fromLatin1(second), lifetime);

        ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard.clearCount() > 0; }, patience));
        EXPECT_GE(clock.elapsed(), 300);
        QTest::qWait(100);
        EXPECT_EQ(pasteboard.clearCount(), 1);
    }
}

TEST_F(SecretPasteboardTest, NeverClearsWhatAnotherApplicationCopiedSince)
{
    m_secrets.copySecret(QStringLiteral("123456"), lifetime);
    m_pasteboard.writeFromElsewhere(QStringLiteral("shopping list"));

    QTest::qWait(500);
    m_secrets.clearPendingNow();
    EXPECT_EQ(m_pasteboard.clearCount(), 0);
    EXPECT_EQ(m_pasteboard.contents(), QStringLiteral("shopping list"));
}

TEST_F(SecretPasteboardTest, AFailedWriteStartsNoClear)
{
    m_secrets.copySecret(QStringLiteral("123456"), lifetime);
    m_pasteboard.failWrites(true);
    m_secrets.copySecret(QStringLiteral("654321"), lifetime);

    EXPECT_FALSE(m_pasteboard.contents());
    QTest::qWait(500);
    m_secrets.clearPendingNow();
    EXPECT_EQ(m_pasteboard.clearCount(), 0);
}

TEST_F(SecretPasteboardTest, QuittingClearsAPendingCopyAtOnceAndOnlyOnce)
{
    m_secrets.copySecret(QStringLiteral("123456"), std::chrono::seconds(45));
    m_secrets.clearPendingNow();
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
    EXPECT_FALSE(m_pasteboard.contents());

    m_secrets.clearPendingNow();
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
}

TEST_F(SecretPasteboardTest, ALifetimeWithNothingLeftClearsFromTheEventLoop)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double seconds : { 0.0, -5.0, nan }) {
        SCOPED_TRACE(seconds);
        FakePasteboard pasteboard;
        SecretPasteboard secrets(pasteboard);
        secrets.copySecret(QStringLiteral("123456"), std::chrono::duration<double>(seconds));
        EXPECT_EQ(pasteboard.clearCount(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pasteboard.clearCount() == 1; }, patience));
    }
}

} // namespace
} // namespace tallykeep
