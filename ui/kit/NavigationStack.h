// NavigationStack: screens pushed over a root screen, with a bar showing the top screen's title
// (elided when long), a back button once something is pushed, and the top screen's toolbar
// items. Every push builds its screen anew from a destination, so a pushed screen always starts
// from its initial state; a popped screen is destroyed with its state. A destination that builds
// nothing opens nothing. The stack keeps the keyboard focus on a control (ScreenFocus): shown or
// pushed, a screen starts with the focus on its first field, else its first control; a pop gives
// the focus back to where it was before the push, or to the first control when that is gone;
// whenever the focus goes nowhere or onto a container (a screen's part removed with it, a
// window activated after its control went), it goes to the top screen's first control; a text
// the user clicked to select in keeps it (ScreenFocus::holdsFocus), so a click never hands it to
// a button that the next Return would press. While the top screen has no control yet (it
// loads), the bar's first control holds the focus, and the screen's first control takes it as
// soon as one shows or is enabled: the stack watches its widgets' events for it, never a timer.
// An action of a screen places the focus itself when it ends (ScreenActions); meanwhile the
// stack leaves it alone. Escape goes back one screen, as the back button does, from anywhere in
// a pushed screen, the focus nowhere included; at the root it is left to the sheet. Return
// follows FormKeys; Tab walks the top screen, then the bar, and from a text the user clicked
// goes on from where that text stands.
#pragma once

#include <QPointer>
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

    // Sees to the focus once the event loop is back: after something that may have left it
    // nowhere, such as a screen's part gone with the control that had it.
    void keepFocus();
    // The object name of what an action leaves while it runs, to place the focus when it ends.
    static constexpr const char* actionFocusName = "runningActionFocus";

signals:
    // The title of the top page, whenever the top page or its title changes.
    void titleChanged(const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class PageWatch;

    void showPage(NavigationPage* page);
    void updateBar();
    void updateBackText();
    // The top page's first field or control takes the focus; with none yet, the bar's first
    // control holds it until one shows.
    void placeFocus();
    void checkFocus();
    void focusMoved(QWidget* old, QWidget* now);
    void stopAwaiting();
    void watchWindow();

    std::vector<NavigationPage*> m_pages;
    // Where the focus was before each page above the root was pushed.
    std::vector<QPointer<QWidget>> m_focusBelow;
    PageWatch* m_watch = nullptr;
    // What holds the focus until the top page has a control.
    QPointer<QWidget> m_holder;
    bool m_checkQueued = false;
    QPointer<QWidget> m_watchedWindow;
    QWidget* m_bar = nullptr;
    QHBoxLayout* m_leading = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    QToolButton* m_back = nullptr;
    ElidedLabel* m_title = nullptr;
    QStackedWidget* m_stack = nullptr;
};

} // namespace tallykeep
