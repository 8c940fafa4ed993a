// DoubleClicks: Qt delivers a double click to widgets as press, release, double click, release;
// the second press itself reaches the window only. The filter sees an event for each widget it
// passes through on its way up to the parents, the widget under the pointer first.
#include "app/DoubleClicks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

namespace tallykeep {
namespace {

// The same event on its way from the widget under the pointer up to its parents.
bool onItsWayUp(
    const QPointer<QWidget>& first, quint64 firstTime, QWidget* widget, const QMouseEvent& event)
{
    return first && event.timestamp() == firstTime
        && (widget == first || widget->isAncestorOf(first));
}

} // namespace

DoubleClicks::DoubleClicks(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool DoubleClicks::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseButtonRelease) {
        return QObject::eventFilter(watched, event);
    }
    // A window's own copy of the event comes before its widgets'.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return QObject::eventFilter(watched, event);
    }
    const auto& mouse = *static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        // Whatever was left of a dropped double click is over.
        m_dropRelease = Qt::NoButton;
        if (!onItsWayUp(m_pressed, m_pressTime, widget, mouse)) {
            m_pressed = widget;
            m_pressTime = mouse.timestamp();
        }
        return false;
    case QEvent::MouseButtonDblClick:
        if (onItsWayUp(m_pressed, m_passedTime, widget, mouse)) {
            return false;
        }
        // Where the first press went, the second goes too; a button takes the first alone.
        if (widget == m_pressed && qobject_cast<QAbstractButton*>(widget) == nullptr) {
            m_passedTime = mouse.timestamp();
            return false;
        }
        m_dropRelease = mouse.button();
        break;
    default:
        // A list takes a release alone for a click on the row it last pressed.
        if (mouse.button() != m_dropRelease) {
            return false;
        }
        m_dropRelease = Qt::NoButton;
        break;
    }
    event->accept();
    return true;
}

} // namespace tallykeep
