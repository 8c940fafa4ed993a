// ScreenStates: every state of the backup, invitation, sharing and access screens that
// tallykeep-screen-pictures draws, as one table, over the same real engine, test service and
// cloud database as the screens' tests. A state is a tour: it opens a screen and takes its steps
// (presses, typing), telling the tour's owner each time and naming the control a person expects
// to hold the keyboard focus afterwards. The pictures program takes a picture where a step names
// one; the walk (tests/ui/walk/) checks that the focus is on that control after the screen
// opened and after every step, at the sheet's default and smallest size. So a state added for
// the pictures is walked as well.
#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace tallykeep {

class TestService;

// The control that should hold the keyboard focus: by its object name, or, for a control that
// has none (a message box's standard button), by its text or accessible name.
class ExpectedFocus {
public:
    static ExpectedFocus named(const char* objectName);
    static ExpectedFocus labelled(const char* text);

    bool matches(const QWidget* widget) const;
    // For messages: the name, or the text in quotes.
    QString description() const;

private:
    ExpectedFocus(QString key, bool byText);

    QString m_key;
    bool m_byText = false;
};

class ScreenTour {
public:
    virtual ~ScreenTour() = default;

    // The test service of the tour; the states leave it as they found it.
    virtual TestService& service() = 0;
    // The screen stands in this window (a sheet, a navigation stack, a dialog), ready to be shown
    // and activated as a person opens it: from now on the steps are taken in it, and the focus
    // starts on that control.
    virtual void open(QWidget* window, const ExpectedFocus& focus) = 0;
    // A step was taken in the window and its work waited for: the window is still the active
    // one, with the focus on that control. Where the pictures show the state, the picture's
    // name, and the size it is taken at when not the state's own.
    virtual void step(
        QWidget* window, const ExpectedFocus& focus, const QString& picture = {}, QSize size = {})
        = 0;
    // A picture of the window while a step's work still runs (the form waits meanwhile).
    virtual void meanwhile(QWidget* window, const QString& picture) = 0;
};

struct ScreenState {
    // Letters and digits only, for test names.
    const char* name;
    // The size of its pictures.
    QSize pictured;
    std::function<void(ScreenTour&)> tour;
};

const std::vector<ScreenState>& screenStates();

} // namespace tallykeep
