// CodeText: a code as the screens show it (a verification code, a recovery key): monospaced, on
// one line and never wrapped, since a wrap at one of its hyphens would read as two codes;
// selectable. A code a little wider than its row is drawn a little smaller (down to four fifths of
// the body size); one wider still scrolls sideways instead of widening the form.
#pragma once

#include <QFont>
#include <QScrollArea>
#include <QString>

class QLabel;

namespace tallykeep {

class CodeText : public QScrollArea {
    Q_OBJECT

public:
    // The label inside gets the object name, so that it is found as the code's label.
    explicit CodeText(const QString& labelName, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* label() const noexcept { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The font that lets the code fit the row, within the bound, and the height that follows.
    void fit();
    int neededHeight() const;

    QLabel* m_label = nullptr;
    QFont m_font;
};

} // namespace tallykeep
