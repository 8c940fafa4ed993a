// NavigationStack: screens pushed over a root screen, with a bar showing the top screen's title
// (elided when long), a back button once something is pushed, and the top screen's toolbar
// items. Every push builds its screen anew from a destination, so a pushed screen always starts
// from its initial state; a popped screen is destroyed with its state. A destination that builds
// nothing opens nothing. Escape goes back one screen, as the back button does; at the root it is
// left to the sheet. Return follows FormKeys; Tab walks the top screen, then the bar.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace tallykeep {

class ElidedLabel;
class NavigationPage;

class NavigationStack : public QWidget {
    Q_OBJECT

public:
    // Builds a new page on every push; null for a screen that does not exist yet.
    using Destination = std::function<NavigationPage*()>;

    // The stack takes the root page.
    explicit NavigationStack(NavigationPage* root, QWidget* parent = nullptr);
    ~NavigationStack() override;

    // True when a page was pushed.
    bool push(const Destination& destination);
    // Back to the page below; nothing at the root.
    void pop();

    NavigationPage* root() const;
    NavigationPage* top() const;
    int depth() const;
    // The title of the top page.
    QString title() const;

    // The stack a widget sits in, if any.
    static NavigationStack* of(const QWidget* widget);

signals:
    // The title of the top page, whenever the top page or its title changes.
    void titleChanged(const QString& title);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(NavigationPage* page);
    void updateBar();
    void updateBackText();

    std::vector<NavigationPage*> m_pages;
    QWidget* m_bar = nullptr;
    QHBoxLayout* m_leading = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    QToolButton* m_back = nullptr;
    ElidedLabel* m_title = nullptr;
    QStackedWidget* m_stack = nullptr;
};

} // namespace tallykeep
