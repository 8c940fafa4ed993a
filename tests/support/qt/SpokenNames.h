// SpokenNames: what a screen reader says of the controls a person reaches with the keyboard. A
// control is said by its accessible name; one without is announced only by its kind ("text
// field", "list"), which tells a person who cannot see it nothing.
#pragma once

#include <QList>
#include <gtest/gtest.h>

class QWidget;

namespace tallykeep {

// The controls the focus visits, from where it stands, as Tab is pressed that many times; each
// once, in the order first reached.
QList<QWidget*> controlsTabReaches(int presses);

// The control has a name a screen reader says; the failure names the control.
::testing::AssertionResult hasSpokenName(QWidget* control);

} // namespace tallykeep
