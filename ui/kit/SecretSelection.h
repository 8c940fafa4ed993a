// SecretSelection: what a selectable label does with the text selected in it. Copied by key
// (Ctrl+C) or by its context menu's "Copy", the selection goes to the clipboard; selected with
// the mouse or by Ctrl+A, to the desktop's selection (the X11 primary selection, which a middle
// click pastes); dragged out of the label, to wherever it is dropped. What goes out is the text
// itself, the same each way: never the isolates a shown name carries (IsolatedText), nor what the
// label's transform takes out. For a label that shows a secret (a code, a key) the clipboard and
// the desktop's selection go through the SecretPasteboard, which clears each after the lifetime,
// as it clears a copy button's copy; a secret that cannot be placed on the desktop's selection
// (there is none, or it was refused) is kept out of it. A drop is the receiving program's, as a
// paste there would be. The one place those rules live: every selectable label of the screens
// gets one (a WrappingLabel has its own, and so do the texts of the error alert and of
// BoundDialog's dialogs, which the style makes selectable), and every label that shows a secret
// is given its pasteboard. While the label is not selectable, it does nothing.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace tallykeep {

class SecretPasteboard;

class SecretSelection : public QObject {
    Q_OBJECT

public:
    // What goes out of the selected text, once the isolates are out: a wrapped code's, without
    // its line breaks.
    using Transform = std::function<QString(const QString& selected)>;

    // From now on the label's copies and selection go through this object, which the label owns.
    // Until setSecret, they stay for good, as any text's (transformed all the same).
    explicit SecretSelection(QLabel* label, Transform transform = {});

    // Where they go: through the pasteboard, which must outlive the label, for the lifetime.
    void setSecret(SecretPasteboard& pasteboard, std::chrono::seconds lifetime);

    // A label that shows a secret: its copies and selection through the pasteboard, for the
    // lifetime.
    static SecretSelection* install(QLabel* label, SecretPasteboard& pasteboard,
        std::chrono::seconds lifetime, Transform transform = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectAll();
    QString selectedText() const;
    void copySelection();
    // Places the label's selection on the desktop's selection.
    void offerSelection();
    void showMenu(const QPoint& globalPosition);
    // The selection dragged out of the label: the label would drag what it shows.
    void drag();
    // The label handles the event itself; whatever it put on the desktop's selection meanwhile
    // (its own copy, which nothing would clear) is replaced by ours.
    void handOn(QEvent* event);

    QLabel* m_label;
    Transform m_transform;
    SecretPasteboard* m_pasteboard = nullptr;
    std::chrono::seconds m_lifetime {};
    bool m_handingOn = false;
    bool m_labelSelected = false;
    // A press with the left button on a label with a selection: where, and the selection then.
    // Pressed inside it, the label leaves it as it is, and a move drags it.
    std::optional<QPoint> m_pressedAt;
    int m_pressedStart = -1;
    QString m_pressedSelection;
};

} // namespace tallykeep
