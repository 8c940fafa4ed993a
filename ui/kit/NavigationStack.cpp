// NavigationStack: the pages in a QStackedWidget; the bar shows what the top page asks for. A
// toolbar item lives in the bar while its page is on top and goes back to its page otherwise, so
// that it is destroyed with the page. The keys a page does not take come here: Return follows
// FormKeys, Escape goes back, and Tab walks the top page before the bar. With the focus nowhere,
// keys go to the window itself: the stack watches it for Escape, which a dialog would otherwise
// take to close the whole sheet, and for its activation, after which the focus must be on a
// control. The focus is seen to once the event loop is back, so that the screens have redrawn.
#include "kit/NavigationStack.h"

#include <QApplication>
#include <QChildEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "kit/ElidedLabel.h"
#include "kit/FormKeys.h"
#include "kit/NavigationPage.h"
#include "kit/ScreenFocus.h"
#include "kit/SymbolIcon.h"

namespace tallykeep {

// The events of a page and of every widget in it while the stack waits for its first control: a
// widget shown, enabled or added makes the stack look again.
class NavigationStack::PageWatch final : public QObject {
public:
    explicit PageWatch(NavigationStack* stack)
        : QObject(stack)
        , m_stack(stack)
    {
    }

    void watch(QWidget* page)
    {
        if (page == m_page) {
            return;
        }
        stop();
        m_page = page;
        add(page);
    }

    void stop()
    {
        for (const QPointer<QWidget>& widget : m_watched) {
            if (widget) {
                widget->removeEventFilter(this);
            }
        }
        m_watched.clear();
        m_page = nullptr;
    }

    bool watching() const { return m_page != nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
                add(static_cast<QWidget*>(child));
            }
            m_stack->keepFocus();
            break;
        case QEvent::ShowToParent:
        case QEvent::EnabledChange:
            m_stack->keepFocus();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void add(QWidget* widget)
    {
        widget->installEventFilter(this);
        m_watched.emplace_back(widget);
        for (QWidget* inside : widget->findChildren<QWidget*>()) {
            inside->installEventFilter(this);
            m_watched.emplace_back(inside);
        }
    }

    NavigationStack* m_stack;
    QPointer<QWidget> m_page;
    std::vector<QPointer<QWidget>> m_watched;
};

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
    m_back->setIcon(symbolIcon(Symbol::back));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, &NavigationStack::pop);
    m_leading->addWidget(m_back);
    m_title = new ElidedLabel(m_bar);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    bar->addLayout(m_leading);
    bar->addWidget(m_title, 1);
    bar->addLayout(m_trailing);
    layout->addWidget(m_bar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_watch = new PageWatch(this);
    connect(qApp, &QApplication::focusChanged, this, &NavigationStack::focusMoved);
    showPage(root);
}

NavigationStack::~NavigationStack()
{
    // Qt drops connections and event filters only in ~QObject, after ~QWidget has hidden and
    // destroyed the pages, which moves the focus and adds and removes children: nothing of that
    // may reach a stack that is half gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    m_watch->stop();
}

bool NavigationStack::push(const Destination& destination)
{
    NavigationPage* page = destination ? destination() : nullptr;
    if (page == nullptr) {
        return false;
    }
    m_focusBelow.emplace_back(window()->focusWidget());
    stopAwaiting();
    showPage(page);
    placeFocus();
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
    stopAwaiting();
    const QPointer<QWidget> below = m_focusBelow.empty() ? nullptr : m_focusBelow.back();
    if (!m_focusBelow.empty()) {
        m_focusBelow.pop_back();
    }
    // Back on the link that opened the page, as long as it is there to take it; else on the
    // first control of the screen as it is now.
    if (below && ScreenFocus::takesKeys(below) && isAncestorOf(below)) {
        below->setFocus(Qt::OtherFocusReason);
        ScreenFocus::bringIntoView(below);
    } else {
        placeFocus();
    }
}

void NavigationStack::placeFocus()
{
    NavigationPage* page = top();
    if (page == nullptr) {
        return;
    }
    if (QWidget* control = ScreenFocus::firstControl(page)) {
        stopAwaiting();
        control->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The screen has no control yet: the bar's first one holds the focus meanwhile, so that keys
    // still go somewhere a person can see, until one of the screen's shows.
    const QList<QWidget*> bar = FormKeys::tabOrder(m_bar);
    QWidget* holder = bar.isEmpty() ? static_cast<QWidget*>(this) : bar.first();
    m_holder = holder;
    holder->setFocus(Qt::OtherFocusReason);
    m_watch->watch(page);
}

void NavigationStack::stopAwaiting()
{
    m_holder = nullptr;
    m_watch->stop();
}

void NavigationStack::keepFocus()
{
    if (m_checkQueued) {
        return;
    }
    m_checkQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkQueued = false;
            checkFocus();
        },
        Qt::QueuedConnection);
}

void NavigationStack::checkFocus()
{
    if (!isVisible() || top() == nullptr) {
        return;
    }
    // A running action places the focus itself when it ends.
    if (window()->findChild<QObject*>(QLatin1String(actionFocusName)) != nullptr) {
        return;
    }
    QWidget* focus = window()->focusWidget();
    if (m_watch->watching()) {
        if (focus != m_holder) {
            // The user or the screen placed it meanwhile: there it stays.
            stopAwaiting();
        } else if (QWidget* control = ScreenFocus::firstControl(top())) {
            stopAwaiting();
            control->setFocus(Qt::OtherFocusReason);
            return;
        } else {
            return;
        }
    }
    if (ScreenFocus::holdsFocus(focus)) {
        return;
    }
    if (focus != nullptr && focus->isVisible() && focus != window() && focus != this
        && !isAncestorOf(focus)) {
        // Elsewhere in the window, which is not the stack's to order.
        return;
    }
    placeFocus();
}

void NavigationStack::focusMoved(QWidget* old, QWidget* now)
{
    const auto here = [this](const QWidget* widget) {
        return widget != nullptr && (widget == this || isAncestorOf(widget));
    };
    // Gone from one of the stack's controls to nowhere, or onto a container of the stack. A text
    // the user clicked to select in is neither: the focus stays with its selection.
    if ((now == nullptr && here(old)) || (here(now) && !ScreenFocus::holdsFocus(now))) {
        keepFocus();
    }
}

void NavigationStack::watchWindow()
{
    QWidget* current = window();
    if (current == m_watchedWindow || current == this) {
        return;
    }
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_watchedWindow = current;
    m_watchedWindow->installEventFilter(this);
}

bool NavigationStack::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever had the focus may have gone while the window was in the background.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate) {
        keepFocus();
    }
    // A key the window gets for itself: nothing has the focus.
    if (watched == m_watchedWindow && event->type() == QEvent::KeyPress && isVisible()
        && depth() > 1) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            const QWidget* focus = m_watchedWindow->focusWidget();
            if (focus == nullptr || focus == m_watchedWindow) {
                key->accept();
                pop();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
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

void NavigationStack::keyPressEvent(QKeyEvent* event)
{
    if (FormKeys::handleReturn(event, window()->focusWidget())) {
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && depth() > 1) {
        // Back one screen: what the screens below hold is not lost with the sheet.
        event->accept();
        pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool NavigationStack::focusNextPrevChild(bool next)
{
    NavigationPage* page = top();
    QList<QWidget*> order;
    if (page != nullptr) {
        order = FormKeys::tabOrder(page);
    }
    const qsizetype onPage = order.size();
    order.append(FormKeys::tabOrder(m_bar));
    if (order.isEmpty()) {
        return QWidget::focusNextPrevChild(next);
    }
    const qsizetype count = order.size();
    QWidget* focus = window()->focusWidget();
    qsizetype at = -1;
    for (const QWidget* inside = focus; inside && at < 0; inside = inside->parentWidget()) {
        at = order.indexOf(const_cast<QWidget*>(inside));
    }
    qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    if (at < 0 && page != nullptr && page->isAncestorOf(focus) && ScreenFocus::holdsFocus(focus)) {
        // On a text the user clicked: on from where it stands, as the page's order runs. (A
        // control hidden with the focus is no longer shown: the first control takes it.)
        const QPoint place = focus->mapTo(page, QPoint(0, 0));
        const auto before = [page, place](const QWidget* control) {
            const QPoint there = control->mapTo(page, QPoint(0, 0));
            return there.y() != place.y() ? there.y() < place.y() : there.x() < place.x();
        };
        const auto after = std::find_if_not(order.begin(), order.begin() + onPage, before);
        const qsizetype following = after - order.begin();
        to = next ? following % count : (following + count - 1) % count;
    }
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void NavigationStack::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    const QWidget* focus = window()->focusWidget();
    if (!focus || !isAncestorOf(focus) || !ScreenFocus::holdsFocus(focus)) {
        // Nothing in the sheet has the focus yet: the screen opens on its first control.
        placeFocus();
    }
}

void NavigationStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateBackText();
}

void NavigationStack::updateBackText()
{
    if (m_pages.size() < 2) {
        return;
    }
    const QString below = m_pages[m_pages.size() - 2]->windowTitle();
    // At most a third of the bar, so that the title keeps the middle.
    const int room = std::max(m_back->fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")),
        width() / 3 - m_back->iconSize().width() - 16);
    const QString shown = m_back->fontMetrics().elidedText(below, Qt::ElideRight, room);
    // A button reads "&" as the mark of its shortcut letter; titles such as "Backup & Sync" must
    // show as written.
    m_back->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_back->setToolTip(shown == below ? QString() : below);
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
    updateBackText();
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
    m_title->setFullText(page->windowTitle());
    emit titleChanged(page->windowTitle());
}

} // namespace tallykeep
