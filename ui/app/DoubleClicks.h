// DoubleClicks: the second click of a double click acts on nothing the first click put under the
// pointer, in every window of the application. Qt hands a widget the second press of a double
// click as a double-click event, which a button, like most widgets, takes as one more press, and
// it goes to whatever stands under the pointer by then: a button that took the place of the one
// clicked ("Show Recovery Key" where "Restore Vault" was), a button or a list row of the window
// below a sheet the first click closed (a code row, which a click copies). So a double click's
// second click (its press and its release) reaches a widget only when the first press reached it
// too, and never a button: a double click on a button presses it once, a check box is toggled
// once. Anywhere else a widget keeps its double click (a word selected in a field or a label, a
// row's activation).
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tallykeep {

class DoubleClicks : public QObject {
    Q_OBJECT

public:
    // Watches every mouse press of the application while it lives.
    explicit DoubleClicks(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widget the last press reached first, and its time: a press that a widget leaves to its
    // parents reaches them with the same time.
    QPointer<QWidget> m_pressed;
    quint64 m_pressTime = 0;
    // The time of the last double click let through, which its parents see too.
    quint64 m_passedTime = 0;
    // The button whose release ends a double click that was dropped.
    Qt::MouseButton m_dropRelease = Qt::NoButton;
};

} // namespace tallykeep
