// Pictures: where scripts/screenshots wants the pictures of the screens (TK_SCREENSHOT_DIR) and
// how one is taken: the widget as it is drawn once its pending layout and paint events ran, as
// a PNG whose path is printed for the script.
#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace tallykeep::Pictures {

// The sizes every screen is pictured at: the sheet's default over the default window, and its
// minimum.
inline constexpr QSize defaultSheet { 500, 580 };
inline constexpr QSize smallestSheet { 455, 370 };

// Fails the test when the folder is not set.
QString folder();
void save(QWidget* widget, const QString& name);
// The window holding the widget, resized first.
void saveAt(QWidget* widget, QSize size, const QString& name);

} // namespace tallykeep::Pictures
