// SpokenNames: what a screen reader says of the controls a person reaches with the keyboard.
#include "SpokenNames.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

namespace tallykeep {

// Walks the keyboard focus with simulated Tab presses, gathering the widgets it lands on, and asks
// Qt's accessibility layer whether a given widget has a name. The walk ends early when nothing has
// the focus.
QList<QWidget*> controlsTabReaches(int presses)
{
    QList<QWidget*> reached;
    // One more look than presses: with 2 presses the focus is noted three times and Tab sent
    // twice, so 0 still notes the starting widget.
    for (int press = 0; press <= presses; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            break;
        }
        if (!reached.contains(focus)) {
            reached << focus;
        }
        if (press < presses) {
            QTest::keyClick(focus, Qt::Key_Tab);
        }
    }
    return reached;
}

::testing::AssertionResult hasSpokenName(QWidget* control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    if (accessible != nullptr && !accessible->text(QAccessible::Name).trimmed().isEmpty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << control->objectName().toStdString() << " (" << control->metaObject()->className()
        << ") has no name a screen reader says";
}

} // namespace tallykeep
