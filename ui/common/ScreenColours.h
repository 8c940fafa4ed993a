// ScreenColours: the two text colours of the screens that are not the palette's own: secondary
// text (section headers and footers, values, captions) and error text (the error line and
// destructive buttons). Both come from the desktop's palette and keep a contrast of at least
// 4.5:1 (WCAG 2) against every background they are drawn on, in light and dark themes alike.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace tallykeep::ScreenColours {

// The least contrast a text colour keeps against its backgrounds.
inline constexpr double minimumContrast = 4.5;

// The WCAG 2 contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrast(const QColor& first, const QColor& second);

// The palette's text colour blended towards the window and base colours, no further than the
// least contrast allows against both.
QColor secondaryText(const QPalette& palette);
// A red that keeps the least contrast against the window, base and button colours.
QColor errorText(const QPalette& palette);

// The widget's text drawn in that colour while it is enabled; disabled, it looks like any
// disabled widget. The colour follows later changes of the desktop's palette.
void makeSecondary(QWidget* widget);
void makeError(QWidget* widget);

} // namespace tallykeep::ScreenColours
