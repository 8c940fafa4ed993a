// The timed clear of copied and selected secrets over in-memory pasteboards, on a clock the tests
// move, and the clear at quit through the application's real aboutToQuit.
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>

#include "FakeClock.h"
#include "FakePasteboard.h"
#include "pasteboard/SecretPasteboard.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;

// Long enough to overlap with other lifetimes below: a second copy 10 s later outlasts the first
// by 10 s, and a selection of 60 s by 15 s.
constexpr auto codeLifetime = 45s;

// The member order matters: m_secrets is built from the clock and the pasteboard, so both must be
// declared before it, and they are destroyed after it. It is given no selection, which the
// selection test relies on.
class SecretPasteboardTest : public testing::Test {
protected:
    FakeClock m_clock;
    FakePasteboard m_pasteboard;
    SecretPasteboard m_secrets { m_pasteboard, m_clock };
};

TEST_F(SecretPasteboardTest, ClearsAnUnchangedCopyOnceItsLifetimeIsOver)
{
    m_secrets.copySecret(QStringLiteral("123456"), codeLifetime);
    EXPECT_EQ(m_pasteboard.contents(), QStringLiteral("123456"));

    // Stops at 44.999 s, so the next millisecond lands exactly on the lifetime's end, where the
    // clear is already due.
    m_clock.advance(codeLifetime - 1ms);
    EXPECT_EQ(m_pasteboard.clearCount(), 0);
    m_clock.advance(1ms);
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
    EXPECT_FALSE(m_pasteboard.contents());
    m_clock.advance(1h);
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
}

TEST_F(SecretPasteboardTest, ASecondCopyClearsOnlyAtTheEndOfItsOwnLifetime)
{
    // The second round copies the same text again. Comparing contents could not tell the two
    // copies apart there, so the first copy's clear has to be replaced by the new copy itself.
    for (const auto* second : { "654321", "123456" }) {
        SCOPED_TRACE(second);
        FakeClock clock;
        FakePasteboard pasteboard;
        SecretPasteboard secrets(pasteboard, clock);
        secrets.copySecret(QStringLiteral("123456"), codeLifetime);
        clock.advance(10s);
        secrets.copySecret(QString::fromLatin1(second), codeLifetime);

        // 10 s + 35 s = 45 s, the end of the first lifetime. The second copy runs until 55 s.
        clock.advance(35s);
        EXPECT_EQ(pasteboard.clearCount(), 0) << "the first copy's lifetime cleared the second";
        clock.advance(10s);
        EXPECT_EQ(pasteboard.clearCount(), 1);
        clock.advance(1h);
        EXPECT_EQ(pasteboard.clearCount(), 1);
    }
}

TEST_F(SecretPasteboardTest, NeverClearsWhatAnotherApplicationCopiedSince)
{
    m_secrets.copySecret(QStringLiteral("123456"), codeLifetime);
    m_pasteboard.writeFromElsewhere(QStringLiteral("shopping list"));

    // Both ways to a clear are tried: the lifetime's end, then the immediate one.
    m_clock.advance(1h);
    m_secrets.clearPendingNow();
    EXPECT_EQ(m_pasteboard.clearCount(), 0);
    EXPECT_EQ(m_pasteboard.contents(), QStringLiteral("shopping list"));
}

TEST_F(SecretPasteboardTest, AFailedWriteStartsNoClear)
{
    m_secrets.copySecret(QStringLiteral("123456"), codeLifetime);
    m_pasteboard.failWrites(true);
    m_secrets.copySecret(QStringLiteral("654321"), codeLifetime);

    // The refused write leaves the pasteboard empty without a counted clear, and the first copy's
    // pending clear must be gone too.
    EXPECT_FALSE(m_pasteboard.contents());
    m_clock.advance(1h);
    m_secrets.clearPendingNow();
    EXPECT_EQ(m_pasteboard.clearCount(), 0);
}

TEST_F(SecretPasteboardTest, QuittingClearsAPendingCopyAtOnceAndOnlyOnce)
{
    m_secrets.copySecret(QStringLiteral("123456"), codeLifetime);

    // The application's own way out: its event loop ends and it announces that it quits.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // The exit is queued beforehand because it only works on a running loop. The clock stands
    // still here, so the clear can't come from the lifetime.
    QCoreApplication::exec();
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
    EXPECT_FALSE(m_pasteboard.contents());

    m_clock.advance(codeLifetime);
    EXPECT_EQ(m_pasteboard.clearCount(), 1);
}

TEST_F(SecretPasteboardTest, TheSelectionHasAClearOfItsOwnWhichTheClipboardsNeverTouches)
{
    FakePasteboard selection;
    SecretPasteboard secrets(m_pasteboard, &selection, m_clock);
    secrets.copySecret(QStringLiteral("123456"), codeLifetime);
    EXPECT_TRUE(secrets.selectSecret(QStringLiteral("ABCD-EFGH"), 60s));
    EXPECT_EQ(m_pasteboard.contents(), QStringLiteral("123456"));

    m_clock.advance(codeLifetime);
    EXPECT_FALSE(m_pasteboard.contents());
    EXPECT_EQ(selection.contents(), QStringLiteral("ABCD-EFGH"));
    // 45 s + 15 s = 60 s, the end of the selection's own lifetime.
    m_clock.advance(15s);
    EXPECT_FALSE(selection.contents());

    // Selected elsewhere since: left alone, also at quit.
    EXPECT_TRUE(secrets.selectSecret(QStringLiteral("ABCD-EFGH"), 60s));
    selection.writeFromElsewhere(QStringLiteral("shopping list"));
    secrets.clearPendingNow();
    EXPECT_EQ(selection.contents(), QStringLiteral("shopping list"));

    // Refused, or with no selection at all, nothing is placed: the caller keeps the secret out.
    selection.failWrites(true);
    EXPECT_FALSE(secrets.selectSecret(QStringLiteral("ABCD-EFGH"), 60s));
    EXPECT_FALSE(m_secrets.selectSecret(QStringLiteral("ABCD-EFGH"), 60s));
    // Empty since the clear at 45 s: neither refused selection fell back to the clipboard.
    EXPECT_EQ(m_pasteboard.contents(), std::nullopt);
}

TEST_F(SecretPasteboardTest, ALifetimeWithNothingLeftClearsAfterTheCopyNotWithinIt)
{
    // NaN compares false with every number, so a check like "seconds <= 0" alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double seconds : { 0.0, -5.0, nan }) {
        SCOPED_TRACE(seconds);
        FakePasteboard pasteboard;
        SecretPasteboard secrets(pasteboard, m_clock);
        secrets.copySecret(QStringLiteral("123456"), std::chrono::duration<double>(seconds));
        EXPECT_EQ(pasteboard.clearCount(), 0);
        // Moves no time, but fires what is already due. The clear thus waits for the clock instead
        // of running inside copySecret, where it would precede the check above.
        m_clock.advance(0ns);
        EXPECT_EQ(pasteboard.clearCount(), 1);
    }
}

} // namespace
} // namespace tallykeep
