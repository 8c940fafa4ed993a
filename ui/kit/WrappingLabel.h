// WrappingLabel: a value or a name as the screens show it: plain text wrapped to the width it is
// given, so that however long it is it never makes its form wider than the sheet. A run of text
// without a space gets places to break, and then the tooltip holds the text as written. What the
// user copies or selects from it, once it is made selectable, is the text as written too, without
// those break places or the isolates a shown name carries (SecretSelection).
#pragma once

#include <QLabel>
#include <QString>

namespace tallykeep {

class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return m_fullText; }

    // The text as written, from what a label shows.
    static QString asWritten(const QString& shown);

private:
    QString m_fullText;
};

} // namespace tallykeep
