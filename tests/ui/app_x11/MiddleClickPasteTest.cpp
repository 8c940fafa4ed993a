// What a middle click pastes into a one-line field from the desktop's selection (X11's primary,
// which another program holds) comes in on one line, as the space the field shows for a line
// break, as one step to undo; the program's rules are the ones its application object installs.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "FakeHTTPSTransport.h"
#include "LibraryHarness.h"
#include "app/AuthenticatorApp.h"
#include "codes/AddCodeView.h"
#include "codes/CodesView.h"
#include "window/VaultWindow.h"

namespace tallykeep {
namespace {

constexpr int patience = 10000;

TEST(MiddleClickPasteTest, AnotherProgramsSelectionComesIntoANameFieldOnOneLine)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        << "xclip is missing (scripts/setup installs it)";
    LibraryHarness harness;
    harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
    AuthenticatorApp app(
        InfoDictionary(nlohmann::json::object()), [&harness] { return harness.makeLibrary(); },
        harness.pasteboard, harness.clock, std::make_shared<FakeHTTPSTransport>(),
        [](const QUrl&) { return true; });
    app.start();
    ASSERT_TRUE(QTest::qWaitFor([&app] { return app.vaultWindow()->codesView() != nullptr; }));
    CodesView* codes = app.vaultWindow()->codesView();
    codes->findChild<QAction*>(QStringLiteral("enterSetupKeyAction"))->trigger();
    AddCodeView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = codes->findChild<AddCodeView*>();
        return sheet != nullptr && sheet->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto* service = sheet->findChild<QLineEdit*>(QStringLiteral("issuerField"));
    ASSERT_NE(service, nullptr);
    QTest::keyClicks(service, "Bank ");

    // Another program selects two lines.
    QProcess other;
    other.start(QStringLiteral("xclip"),
        { QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary"),
            QStringLiteral("-quiet") });
    ASSERT_TRUE(other.waitForStarted(patience));
    other.write("of\r\nthe North");
    other.closeWriteChannel();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(QTest::qWaitFor(
        [clipboard] {
            return clipboard->text(QClipboard::Selection) == QStringLiteral("of\r\nthe North");
        },
        patience));

    QTest::mouseClick(
        service, Qt::MiddleButton, {}, QPoint(service->width() - 4, service->height() / 2));
    EXPECT_EQ(service->text(), QStringLiteral("Bank of the North"));
    EXPECT_EQ(service->displayText(), service->text());
    EXPECT_EQ(service->cursorPosition(), service->text().size());
    QTest::keySequence(service, QKeySequence::Undo);
    EXPECT_EQ(service->text(), QStringLiteral("Bank "));
    other.kill();
    other.waitForFinished();
}

} // namespace
} // namespace tallykeep
