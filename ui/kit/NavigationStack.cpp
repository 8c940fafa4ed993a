// NavigationStack: the pages in a QStackedWidget; the bar shows what the top page asks for. A
// toolbar item lives in the bar while its page is on top and goes back to its page otherwise, so
// that it is destroyed with the page.
#include "kit/NavigationStack.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/NavigationPage.h"

namespace tallykeep {

NavigationStack::NavigationStack(NavigationPage* root, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigationStack"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("navigationBar"));
    auto* bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(8, 6, 8, 6);
    m_leading = new QHBoxLayout;
    m_trailing = new QHBoxLayout;
    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(QIcon::fromTheme(QStringLiteral("go-previous")));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, &NavigationStack::pop);
    m_leading->addWidget(m_back);
    m_title = new QLabel(m_bar);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    bar->addLayout(m_leading);
    bar->addWidget(m_title, 1);
    bar->addLayout(m_trailing);
    layout->addWidget(m_bar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    showPage(root);
}

NavigationStack::~NavigationStack() = default;

bool NavigationStack::push(const Destination& destination)
{
    NavigationPage* page = destination ? destination() : nullptr;
    if (page == nullptr) {
        return false;
    }
    showPage(page);
    return true;
}

void NavigationStack::pop()
{
    if (m_pages.size() < 2) {
        return;
    }
    NavigationPage* page = m_pages.back();
    m_pages.pop_back();
    page->disconnect(this);
    // Its toolbar items go back to it first, so that they go with it.
    for (const auto& item : page->toolbarItems()) {
        if (item.widget) {
            item.widget->hide();
            item.widget->setParent(page);
        }
    }
    m_stack->setCurrentWidget(m_pages.back());
    m_stack->removeWidget(page);
    page->deleteLater();
    updateBar();
}

NavigationPage* NavigationStack::root() const
{
    return m_pages.empty() ? nullptr : m_pages.front();
}

NavigationPage* NavigationStack::top() const
{
    return m_pages.empty() ? nullptr : m_pages.back();
}

int NavigationStack::depth() const
{
    return static_cast<int>(m_pages.size());
}

QString NavigationStack::title() const
{
    return top() ? top()->windowTitle() : QString();
}

NavigationStack* NavigationStack::of(const QWidget* widget)
{
    for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (auto* stack = qobject_cast<NavigationStack*>(ancestor)) {
            return stack;
        }
    }
    return nullptr;
}

void NavigationStack::showPage(NavigationPage* page)
{
    if (NavigationPage* covered = top()) {
        for (const auto& item : covered->toolbarItems()) {
            if (item.widget) {
                item.widget->hide();
                item.widget->setParent(covered);
            }
        }
    }
    m_pages.push_back(page);
    const auto updateWhenOnTop = [this, page] {
        if (page == top()) {
            updateBar();
        }
    };
    connect(page, &NavigationPage::toolbarChanged, this, updateWhenOnTop);
    connect(page, &QWidget::windowTitleChanged, this, updateWhenOnTop);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    updateBar();
}

void NavigationStack::updateBar()
{
    NavigationPage* page = top();
    if (page == nullptr) {
        return;
    }
    const bool pushed = m_pages.size() > 1;
    m_back->setVisible(pushed);
    if (pushed) {
        // A button reads "&" as the mark of its shortcut letter; titles such as "Backup & Sync"
        // must show as written.
        m_back->setText(m_pages[m_pages.size() - 2]->windowTitle().replace(
            QLatin1Char('&'), QStringLiteral("&&")));
    }
    for (const auto& item : page->toolbarItems()) {
        if (!item.widget) {
            continue;
        }
        QHBoxLayout* place
            = item.placement == NavigationPage::Placement::confirmation ? m_trailing : m_leading;
        if (place->indexOf(item.widget) < 0) {
            place->addWidget(item.widget);
        }
        item.widget->show();
    }
    m_title->setText(page->windowTitle());
    emit titleChanged(page->windowTitle());
}

} // namespace tallykeep
