// A code selected with the mouse on the real X display, read by another program: the desktop's
// selection (the one a middle click pastes) holds the code as it is, without the line breaks of
// its wrapping and marked as a secret, for as long as a copy of it lives, and is emptied then,
// unless something else was selected meanwhile.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "FakeClock.h"
#include "kit/CodeText.h"
#include "pasteboard/QtPasteboard.h"
#include "pasteboard/SecretPasteboard.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;

constexpr int patience = 10000;
constexpr auto lifetime = 60s;
// Long enough to wrap between its groups at the width the test gives it.
const QString recoveryKey = QStringLiteral("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH");

// What xclip prints of the primary selection for the target: empty when nothing is selected.
// Our own selection is served from our event loop, which runs meanwhile.
QString primarySelection(const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary"),
            QStringLiteral("-t"), target });
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, patience)) {
        xclip.kill();
        xclip.waitForFinished();
        return QStringLiteral("<xclip hung>");
    }
    return xclip.exitCode() == 0 ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
}

class CodeTextSelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        }
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            << "xclip is missing (scripts/setup installs it)";
        m_code.setSecret(m_secrets, lifetime);
        m_code.setText(recoveryKey);
        m_code.resize(220, 200);
        m_code.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_code));
    }

    // Drags the mouse over the whole code, as a person selects it.
    void selectWithTheMouse()
    {
        QLabel* label = m_code.label();
        QApplication::processEvents();
        const QRect text = label->contentsRect();
        QTest::mousePress(label, Qt::LeftButton, {}, text.topLeft() + QPoint(1, 1));
        QTest::mouseMove(label, text.center());
        QTest::mouseMove(label, text.bottomRight() - QPoint(1, 1));
        QTest::mouseRelease(label, Qt::LeftButton, {}, text.bottomRight() - QPoint(1, 1));
    }

    FakeClock m_clock;
    QtPasteboard m_clipboard;
    QtPasteboard m_selection { QtPasteboard::Board::selection };
    SecretPasteboard m_secrets { m_clipboard, &m_selection, m_clock };
    CodeText m_code { QStringLiteral("recoveryKeyLabel"), CodeText::Overflow::wraps };
};

TEST_F(CodeTextSelectionTest, ASelectedCodeLeavesTheSelectionWithTheLifetimeOfACopy)
{
    ASSERT_TRUE(m_code.label()->text().contains(QLatin1Char('\n'))) << "the code did not wrap";
    selectWithTheMouse();
    ASSERT_TRUE(m_code.label()->hasSelectedText());
    EXPECT_EQ(primarySelection(), recoveryKey);
    EXPECT_TRUE(primarySelection(QStringLiteral("TARGETS"))
                    .contains(QLatin1String(QtPasteboard::secretHintFormat)));

    m_clock.advance(lifetime - 1ms);
    EXPECT_EQ(primarySelection(), recoveryKey);
    m_clock.advance(1ms);
    EXPECT_EQ(primarySelection(), QString());
    // Still selected on screen, where it is no secret's leak.
    EXPECT_TRUE(m_code.label()->hasSelectedText());
}

TEST_F(CodeTextSelectionTest, WhatAnotherProgramSelectedSinceIsNeverCleared)
{
    selectWithTheMouse();
    ASSERT_EQ(primarySelection(), recoveryKey);

    QProcess other;
    other.start(QStringLiteral("xclip"),
        { QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary"),
            QStringLiteral("-quiet") });
    ASSERT_TRUE(other.waitForStarted(patience));
    other.write("shopping list");
    other.closeWriteChannel();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsSelection(); }, patience));

    m_clock.advance(lifetime);
    m_secrets.clearPendingNow();
    EXPECT_EQ(primarySelection(), QStringLiteral("shopping list"));
    other.kill();
    other.waitForFinished();
}

} // namespace
} // namespace tallykeep
