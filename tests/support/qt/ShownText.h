// ShownText: checks of what a person sees of a text on screen, made from the label's own font and
// geometry rather than from what the font claims. A code or key reads as monospaced when the
// characters it uses, and the widest and narrowest likely ones, have one advance (a font may well
// lack the fixed-pitch flag: fontconfig gives Noto Sans Mono none); it is whole when it stands on
// one line that is wide enough for it, inside every widget around it, or on lines broken only
// between its groups; a field is usable when its placeholder shows whole; a control or message is
// in view when all of it stands where a person can see it.
#pragma once

#include <QChar>
#include <QString>
#include <gtest/gtest.h>

class QLabel;
class QLineEdit;
class QWidget;

namespace tallykeep {

// Every character of the label's text and of the alphabet, and "W", "i", "1" and "-", advance
// alike in the label's font.
::testing::AssertionResult monospacedAsSeen(const QLabel& label, const QString& alphabet = {});

// Whether a text too wide for its row may scroll sideways into view (a code too long to be read
// at any size that fits) or must show whole as it stands.
enum class Sideways { fits, scrolls };

// The label shows exactly the text, on one line (no word wrap, less than two lines high), in a
// width that holds the text's advance, and no widget around it cuts any of that width off, unless
// it may scroll and a scroll bar around it reaches what is cut.
::testing::AssertionResult wholeOnOneLine(
    const QLabel& label, const QString& text, Sideways sideways = Sideways::fits);

// The label shows exactly the text on lines of whole groups: each line but the last ends with the
// separator, the label holds every line, and no widget around it cuts any of them off.
::testing::AssertionResult wrappedBetweenGroups(
    const QLabel& label, const QString& text, QChar separator = QLatin1Char('-'));

// The field has a placeholder, and its text area is at least as wide as the placeholder's text.
::testing::AssertionResult placeholderShowsWhole(const QLineEdit& field);

// All of the widget is shown: within its window and within the visible part of every scroll area
// it sits in, and not under the status rows a form holds over the end of its view.
::testing::AssertionResult inView(const QWidget& widget);

} // namespace tallykeep
