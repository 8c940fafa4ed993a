// ButtonKeys: Return and Enter press the focused button in every window of the application, as
// Space does. Qt presses a focused button on Return only when it is a dialog's auto-default push
// button, and a tool button never, so without this a keyboard user reaches the toolbar's buttons
// with Tab and then cannot use them with the key every form and sheet here answers to.
#pragma once

#include <QObject>

namespace tallykeep {

class ButtonKeys : public QObject {
    Q_OBJECT

public:
    // Watches every key press of the application while it lives.
    explicit ButtonKeys(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tallykeep
