// QuitShortcut: Ctrl+Q quits from every window of the application, its sheets and alerts
// included. A window-modal sheet blocks every shortcut of the window under it, application-wide
// ones too, so the one quit action is also handed to each dialog as it comes on screen.
#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace tallykeep {

class QuitShortcut : public QObject {
    Q_OBJECT

public:
    // Lives as long as the window, which carries the action.
    explicit QuitShortcut(QWidget& window);

    QAction* action() const noexcept { return m_action; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* m_action = nullptr;
};

} // namespace tallykeep
