// Pictures: see the header.
#include "Pictures.h"

#include <QDir>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <gtest/gtest.h>

namespace tallykeep::Pictures {

QString folder()
{
    const QString chosen = qEnvironmentVariable("TK_SCREENSHOT_DIR");
    // EXPECT, not ASSERT: a fatal assertion returns void, which a function returning QString
    // cannot.
    EXPECT_FALSE(chosen.isEmpty()) << "set TK_SCREENSHOT_DIR to the folder for the pictures";
    QDir().mkpath(chosen);
    return chosen;
}

void save(QWidget* widget, const QString& name)
{
    ASSERT_NE(widget, nullptr) << name.toStdString();
    // Runs the event loop, so the new layout after saveAt's resize is in the picture.
    QTest::qWait(150);
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
    // Renders the widget itself, so windows over it don't show; the ".png" suffix picks the
    // format.
    ASSERT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::printf("%s\n", qPrintable(path));
}

void saveAt(QWidget* widget, QSize size, const QString& name)
{
    // Checked before save's own check, as window() is called on it first.
    ASSERT_NE(widget, nullptr) << name.toStdString();
    QWidget* window = widget->window();
    window->resize(size);
    save(window, name);
}

} // namespace tallykeep::Pictures
