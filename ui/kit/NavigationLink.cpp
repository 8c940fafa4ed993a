// NavigationLink: a flat button with the chevron of a link on its trailing side.
#include "kit/NavigationLink.h"

#include <QHBoxLayout>
#include <QLabel>

#include "common/ScreenColours.h"

namespace tallykeep {

NavigationLink::NavigationLink(const QIcon& icon, const QString& text,
    NavigationStack::Destination destination, QWidget* parent)
    : QPushButton(icon, text, parent)
    , m_destination(std::move(destination))
{
    setFlat(true);
    setAutoDefault(false);
    // The focus ring runs round the link's edge, two pixels wide: the icon, the text and the
    // chevron keep clear of it.
    setStyleSheet(QStringLiteral("text-align: left; padding: 4px 6px;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->addStretch(1);
    auto* chevron = new QLabel(QStringLiteral("\u203A"), this);
    ScreenColours::makeSecondary(chevron);
    layout->addWidget(chevron);
    connect(this, &QPushButton::clicked, this, [this] {
        if (NavigationStack* stack = NavigationStack::of(this)) {
            stack->push(m_destination);
        }
    });
}

} // namespace tallykeep
