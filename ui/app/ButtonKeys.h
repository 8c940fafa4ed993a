// ButtonKeys: Return and Enter press the focused button in every window of the application, as
// Space does. Qt presses a focused button on Return only when it is a dialog's auto-default push
// button, and a tool button never, so without this a keyboard user reaches the toolbar's buttons
// with Tab and then cannot use them with the key every form and sheet here answers to.
// And one press of Return, Enter or Space acts once, in every window: while the key is held, its
// repeats never press a button, confirm a sheet or activate a row, whatever the first press left
// focused (a picker it closed leaves the window's "Vaults" below). They still type where they type
// (Space in a text field, Return in a multi-line one), as every other held key does, but only in
// the field that had the focus when the key went down: a button the press clicked may have put
// the focus in a field of the screen or sheet it opened, which the user never typed into.
// A button takes Space on its press, as it takes Return, not on its release as Qt's buttons do:
// the display sends each repeat of a held key as a release and a press, and a repeat's release
// can come unmarked, so no release can be told to be the last one when it comes.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace tallykeep {

class ButtonKeys : public QObject {
    Q_OBJECT

public:
    // Watches every key press of the application while it lives.
    explicit ButtonKeys(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where a key went down: the widget its press reached first, and the press's time. A press
    // that widget leaves to its parents reaches them with the same time.
    struct Down {
        QPointer<QWidget> widget;
        quint64 time = 0;
    };

    bool isRepeat(const QKeyEvent& key) const;

    // When Return, Enter and Space were last released, by the display's clock.
    QHash<int, quint64> m_releasedAt;
    // Where each of them went down last.
    QHash<int, Down> m_downIn;
};

} // namespace tallykeep
