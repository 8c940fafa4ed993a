// ElidedLabel: a one-line title that never asks for more width than it is given: too long, it
// ends in an ellipsis and its tooltip holds the whole text. text() and what a screen reader reads
// stay the whole text.
#pragma once

#include <QLabel>

namespace tallykeep {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QSize minimumSizeHint() const override;
    // The text as drawn at the label's width now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

} // namespace tallykeep
