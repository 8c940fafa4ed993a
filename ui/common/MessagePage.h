// MessagePage: the one page shown in place of content that cannot be shown: a picture from the
// desktop's icon theme, a bold title, a description and an optional action, centred. The window
// ("Vaults unavailable") and the codes view (unavailable, waiting, empty, no results) build
// theirs here.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace tallykeep {

class MessagePage : public QWidget {
    Q_OBJECT

public:
    // iconNames are tried in order, since themes name the same picture differently; when the
    // theme knows none of them the page has no picture. The page takes the action.
    MessagePage(const QStringList& iconNames, const QString& title, const QString& description,
        QWidget* action = nullptr, QWidget* parent = nullptr);

    QLabel* titleLabel() const noexcept { return m_title; }
    QLabel* descriptionLabel() const noexcept { return m_description; }

    // A label of plain text, centred and wrapped, as the pages use them.
    static QLabel* centredLabel(const QString& text, QWidget* parent);

private:
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace tallykeep
