// The real clipboard under X11, seen from another process: what a copy offers, when it is
// cleared (on a clock the tests move, and at quit), and that a copy by another application is
// never touched.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

#include "ClipboardChild.h"
#include "FakeClock.h"
#include "pasteboard/QtPasteboard.h"
#include "pasteboard/SecretPasteboard.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;
using clipboardtest::ClipboardChild;
using clipboardtest::readClipboardElsewhere;

class QtPasteboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        }
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    }

    FakeClock m_clock;
    QtPasteboard m_pasteboard;
    SecretPasteboard m_secrets { m_pasteboard, m_clock };
};

TEST_F(QtPasteboardTest, OthersSeeTheCopyMarkedSecretUntilItsLifetimeClearsIt)
{
    m_secrets.copySecret(QStringLiteral("123456"), 45s);
    EXPECT_EQ(readClipboardElsewhere(), QStringLiteral("123456 secret"));

    m_clock.advance(45s);
    EXPECT_EQ(readClipboardElsewhere(), QString());
}

TEST_F(QtPasteboardTest, NeverClearsWhatAnotherApplicationCopiedSince)
{
    m_secrets.copySecret(QStringLiteral("123456"), 45s);
    const auto countAfterCopy = m_pasteboard.changeCount();
    ClipboardChild other(QStringLiteral("copy shopping list"));
    ASSERT_EQ(other.readLine(), QStringLiteral("copied"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pasteboard.changeCount() != countAfterCopy; }));

    m_clock.advance(45s);
    m_secrets.clearPendingNow();
    EXPECT_EQ(readClipboardElsewhere(), QStringLiteral("shopping list"));
    EXPECT_EQ(other.finish(), 0);
}

TEST_F(QtPasteboardTest, ASecondCopyOutlivesTheFirstOnesLifetime)
{
    m_secrets.copySecret(QStringLiteral("123456"), 45s);
    m_clock.advance(10s);
    m_secrets.copySecret(QStringLiteral("654321"), 45s);

    m_clock.advance(35s);
    EXPECT_EQ(readClipboardElsewhere(), QStringLiteral("654321 secret"));
    m_clock.advance(10s);
    EXPECT_EQ(readClipboardElsewhere(), QString());
}

TEST_F(QtPasteboardTest, QuittingClearsACopyStillOnTheClipboard)
{
    m_secrets.copySecret(QStringLiteral("123456"), 45s);
    ASSERT_EQ(readClipboardElsewhere(), QStringLiteral("123456 secret"));

    // The application's own way out: its event loop ends and it announces that it quits.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(readClipboardElsewhere(), QString());
}

} // namespace
} // namespace tallykeep
