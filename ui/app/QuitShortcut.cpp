// QuitShortcut: see the header.
#include "app/QuitShortcut.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace tallykeep {

QuitShortcut::QuitShortcut(QWidget& window)
    : QObject(&window)
{
    m_action = new QAction(QStringLiteral("Quit"), &window);
    m_action->setObjectName(QStringLiteral("quitAction"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_action->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_action, &QAction::triggered, this, [] {
        // Closing first lets every window end the way a click on its close button would.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    window.addAction(m_action);
    // Dialogs come and go anywhere below the window; only the application sees them all.
    qApp->installEventFilter(this);
}

bool QuitShortcut::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // A dialog drops the action again when it goes.
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow() && !dialog->actions().contains(m_action)) {
            dialog->addAction(m_action);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tallykeep
