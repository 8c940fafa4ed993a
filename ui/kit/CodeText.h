// CodeText: a code as the screens show it (a verification code, a recovery key): monospaced and
// selectable. A code a little wider than its row is drawn a little smaller (down to four fifths of
// the body size) to stay on one line. One wider still either scrolls sideways, or, for a code that
// must be read whole (a long recovery key), wraps between its groups of characters at the body
// size: never inside a group, since a group cut in two reads as two groups. A copied selection is
// the code's own text, without the line breaks of its wrapping, and as secret as the code: copied
// by key or menu, or selected with the mouse or by key (which offers it to the desktop's
// selection), it is cleared after the lifetime that the copy button beside it gives its copy
// (SecretSelection).
#pragma once

#include <QFont>
#include <QScrollArea>
#include <QString>
#include <chrono>

class QLabel;

namespace tallykeep {

class SecretPasteboard;
class SecretSelection;

class CodeText : public QScrollArea {
    Q_OBJECT

public:
    // What a code too wide for its row does, once the smaller size is not enough.
    enum class Overflow { scrolls, wraps };

    // The label inside gets the object name, so that it is found as the code's label.
    explicit CodeText(
        const QString& labelName, Overflow overflow = Overflow::scrolls, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The code as set, whatever its lines on screen.
    QString text() const;
    QLabel* label() const noexcept { return m_label; }
    // Where a selection goes: copied, to the pasteboard's clipboard, selected, to its selection,
    // each cleared after the lifetime; the pasteboard must outlive the code. Unset, both stay for
    // good, as any text's.
    void setSecret(SecretPasteboard& pasteboard, std::chrono::seconds lifetime);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The font and the lines that let the code fit the row, within the bounds, and the height
    // that follows.
    void fit();
    int neededHeight() const;
    int labelMargins() const;

    Overflow m_overflow;
    QLabel* m_label = nullptr;
    SecretSelection* m_selection = nullptr;
    QFont m_font;
    QString m_text;
};

} // namespace tallykeep
