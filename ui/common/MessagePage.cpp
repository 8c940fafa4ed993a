// MessagePage: stretch above and below keeps the block in the middle however tall the window.
#include "common/MessagePage.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace tallykeep {
namespace {

constexpr int pageIconSize = 48;
constexpr qreal titleScale = 1.3;

} // namespace

QLabel* MessagePage::centredLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading a title or description that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

MessagePage::MessagePage(const QStringList& iconNames, const QString& title,
    const QString& description, QWidget* action, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    // Only the first name the theme knows gives a picture, hence the break.
    for (const QString& name : iconNames) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            auto* picture = new QLabel(this);
            picture->setPixmap(icon.pixmap(pageIconSize));
            picture->setAlignment(Qt::AlignCenter);
            layout->addWidget(picture);
            break;
        }
    }
    m_title = centredLabel(title, this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // Relative to the label's own font, so the title follows the user's font size: 10 points
    // become 13.
    titleFont.setPointSizeF(titleFont.pointSizeF() * titleScale);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    m_description = centredLabel(description, this);
    layout->addWidget(m_description);
    if (action != nullptr) {
        // The layout makes the page the action's parent, which then deletes it. Centring keeps the
        // action at its preferred width instead of stretching it across the page.
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

} // namespace tallykeep
