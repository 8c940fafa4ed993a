// NavigationPage: one screen of a NavigationStack: its title (the widget's window title) and the
// items of its toolbar, which the stack shows in its bar while the page is on top.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace tallykeep {

class NavigationStack;

class NavigationPage : public QWidget {
    Q_OBJECT

public:
    // Where a toolbar item stands: the confirmation place (trailing) or the cancellation place
    // (leading, after the back button).
    enum class Placement { confirmation, cancellation };

    struct ToolbarItem {
        QPointer<QWidget> widget;
        Placement placement;
    };

    explicit NavigationPage(QWidget* parent = nullptr);

    // The page takes the widget; it stays out of the page's own content.
    void addToolbarItem(QWidget* item, Placement placement);
    const std::vector<ToolbarItem>& toolbarItems() const noexcept { return m_toolbar; }

    // The stack the page is in, if any.
    NavigationStack* navigationStack() const;

signals:
    void toolbarChanged();

private:
    std::vector<ToolbarItem> m_toolbar;
};

} // namespace tallykeep
