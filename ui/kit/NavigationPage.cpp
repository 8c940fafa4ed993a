// NavigationPage: see the header.
#include "kit/NavigationPage.h"

#include "kit/NavigationStack.h"

namespace tallykeep {

NavigationPage::NavigationPage(QWidget* parent)
    : QWidget(parent)
{
}

void NavigationPage::addToolbarItem(QWidget* item, Placement placement)
{
    item->setParent(this);
    // Without an explicit hide, the item would show together with the page.
    item->hide();
    m_toolbar.push_back({ item, placement });
    // If the page is on top, its stack now moves the item into the bar.
    emit toolbarChanged();
}

NavigationStack* NavigationPage::navigationStack() const
{
    return NavigationStack::of(this);
}

} // namespace tallykeep
