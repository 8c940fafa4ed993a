// WrappingLabel: a value or a name as the screens show it: plain text wrapped to the width it is
// given, so that however long it is it never makes its form wider than the sheet. A run of text
// without a space gets places to break, and then the tooltip holds the text as written. What the
// user copies or selects from it, once it is made selectable, is the text as written too, without
// those break places or the isolates a shown name carries (SecretSelection). A name it shows alone
// is drawn on one line of text, a space for each of its line breaks, and what is copied of it has
// the breaks where the spaces stand for them.
#pragma once

#include <QLabel>
#include <QString>
#include <optional>

namespace tallykeep {

class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The name as a user or a peer wrote it: shown isolated and on one line (IsolatedText).
    void setName(const QString& name);
    const QString& fullText() const noexcept { return m_fullText; }

    // The text as written, from what a label shows.
    static QString asWritten(const QString& shown);

private:
    // What goes out of the selected text, shown as it is (without isolates).
    QString selectionAsWritten(const QString& selected) const;

    QString m_fullText;
    // Set by setName, until the next text.
    std::optional<QString> m_name;
};

} // namespace tallykeep
