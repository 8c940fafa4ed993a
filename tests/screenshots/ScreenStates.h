// ScreenStates: every state of the backup, invitation, sharing and access screens that
// tallykeep-screen-pictures draws, as one table, over the same real engine, test service and
// cloud database as the screens' tests. A state is a tour: it opens a screen and takes its steps
// (clicks, typing), telling the tour's owner each time. The pictures program takes a picture
// where a step names one; the walk (tests/ui/walk/) checks the keyboard focus after the screen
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

class ScreenTour {
public:
    virtual ~ScreenTour() = default;

    // The test service of the tour; the states leave it as they found it.
    virtual TestService& service() = 0;
    // The screen stands in this window (a sheet, a navigation stack), ready to be shown: from
    // now on the steps are taken in it.
    virtual void open(QWidget* window) = 0;
    // A step was taken in the window and its work waited for. Where the pictures show the
    // state, the picture's name, and the size it is taken at when not the state's own.
    virtual void step(QWidget* window, const QString& picture = {}, QSize size = {}) = 0;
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
