// The real clipboard under X11, seen from another process: what a copy offers, when it is
// cleared, and that a copy by another application is never touched.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

#include "ClipboardChild.h"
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

    QtPasteboard m_pasteboard;
    SecretPasteboard m_secrets { m_pasteboard };
};

TEST_F(QtPasteboardTest, OthersSeeTheCopyMarkedSecretUntilItsLifetimeClearsIt)
{
    m_secrets.copySecret(QStringLiteral("123456"), 1500ms);
    EXPECT_EQ(readClipboardElsewhere(), QStringLiteral("123456 secret"));

    QTest::qWait(2000);
    EXPECT_EQ(readClipboardElsewhere(), QString());
}

TEST_F(QtPasteboardTest, NeverClearsWhatAnotherApplicationCopiedSince)
{
    m_secrets.copySecret(QStringLiteral("123456"), 1000ms);
    const auto countAfterCopy = m_pasteboard.changeCount();
    ClipboardChild other(QStringLiteral("copy shopping list"));
    ASSERT_EQ(other.readLine(), QStringLiteral("copied"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pasteboard.changeCount() != countAfterCopy; }));

    QTest::qWait(1500);
    m_secrets.clearPendingNow();
    EXPECT_EQ(readClipboardElsewhere(), QStringLiteral("shopping list"));
    EXPECT_EQ(other.finish(), 0);
}

TEST_F(QtPasteboardTest, ASecondCopyOutlivesTheFirstOnesLifetime)
{
    m_secrets.copySecret(QStringLiteral("123456"), 2000ms);
    QTest::qWait(1000);
    m_secrets.copySecret(QStringLiteral("654321"), 2000ms);

    QTest::qWait(1300);
    EXPECT_EQ(readClipboardElsewhere(), QStringLiteral("654321 secret"));
    QTest::qWait(1200);
    EXPECT_EQ(readClipboardElsewhere(), QString());
}

TEST_F(QtPasteboardTest, QuittingClearsACopyStillOnTheClipboard)
{
    m_secrets.copySecret(QStringLiteral("123456"), 45s);
    ASSERT_EQ(readClipboardElsewhere(), QStringLiteral("123456 secret"));

    m_secrets.clearPendingNow();
    EXPECT_EQ(readClipboardElsewhere(), QString());
}

} // namespace
} // namespace tallykeep
