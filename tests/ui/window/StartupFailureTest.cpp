// What a launch that stops before its window says: on standard error and in a dialog that waits
// for the user.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>

#include "app/StartupFailure.h"

namespace tallykeep {
namespace {

TEST(StartupFailure, TheMessageWaitsInADialogUntilTheUserClosesIt)
{
    for (const QString& message : { StartupFailure::alreadyRunning(), StartupFailure::linkTooLong(),
             QStringLiteral("Any other reason.") }) {
        QString shown;
        QString title;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName(), "startupFailure");
            shown = dialog->text();
            title = dialog->windowTitle();
            dialog->button(QMessageBox::Ok)->click();
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(StartupFailure::report(message), 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, message);
        EXPECT_EQ(title, "Tallykeep");
        // The offscreen platform may add lines of its own.
        EXPECT_NE(printed.find("tallykeep: " + message.toStdString() + "\n"), std::string::npos)
            << printed;
    }
}

} // namespace
} // namespace tallykeep
