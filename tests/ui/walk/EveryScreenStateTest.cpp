// Every screen state the pictures program draws (tests/screenshots/ScreenStates), walked as a
// person at the keyboard meets it, at the sheet's default and its smallest size. The window is
// activated once, as the screen opens, as a person opens a sheet; after each step it must still
// be the active window, never activated again to see the step (which would also place a lost
// focus). After the opening and after every step the focus is on the control the table names
// for it, in the application and in the window alike; that control takes keys (never a
// container or a filler), it and every message the screen shows stand inside the visible part
// of the window and of the scrolling form, and it looks different from itself unfocused.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <tuple>

#include "Pictures.h"
#include "ScreenStates.h"
#include "ShownText.h"
#include "TestService.h"
#include "app/FocusRingStyle.h"
#include "app/SheetKeyboard.h"
#include "common/ScreenRows.h"

// Test names and messages name the size, not its bytes.
void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << "x" << size.height();
}

namespace tallykeep {

void PrintTo(const ScreenState& state, std::ostream* out)
{
    *out << state.name;
}

namespace {

QString nameOf(const QWidget* widget)
{
    if (widget == nullptr) {
        return QStringLiteral("nothing");
    }
    QString name
        = widget->objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        name += QStringLiteral(" \"") + button->text() + QStringLiteral("\"");
    }
    return name + QStringLiteral(" (") + QLatin1String(widget->metaObject()->className())
        + QStringLiteral(")");
}

// A control a person can type into or press: no container, form or page.
bool takesKeys(const QWidget* widget)
{
    const bool control = qobject_cast<const QAbstractButton*>(widget)
        || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget)
        || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QAbstractSpinBox*>(widget);
    return control && widget->isVisible() && widget->isEnabled()
        && (widget->focusPolicy() & Qt::TabFocus);
}

// The widget as drawn with a little room around it, where a focus mark may stand.
QImage around(QWidget* widget)
{
    QWidget* window = widget->window();
    const QRect place = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())
                            .adjusted(-4, -4, 4, 4)
                            .intersected(window->rect());
    return window->grab(place).toImage();
}

void settle()
{
    // The screens place the focus and scroll once the event loop is back.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QTest::qWait(30);
}

class WalkTour : public ScreenTour {
public:
    WalkTour(TestService& service, QSize size, std::string state)
        : m_service(service)
        , m_size(size)
        , m_state(std::move(state))
    {
    }

    TestService& service() override { return m_service; }

    void open(QWidget* window, const ExpectedFocus& expected) override
    {
        // A message box keeps the size it chose.
        if (!qobject_cast<QMessageBox*>(window)) {
            window->resize(m_size);
        }
        window->show();
        // The one activation, as a person opens the sheet (offscreen windows are not activated
        // by showing them).
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << m_state;
        // A person at the keyboard: the window has seen the focus move by a key, so focus
        // marks show as they do for such a person.
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        check(window, expected, QStringLiteral("opened"));
    }

    void step(
        QWidget* window, const ExpectedFocus& expected, const QString& picture, QSize) override
    {
        ++m_steps;
        check(window, expected,
            picture.isEmpty() ? QStringLiteral("step %1").arg(m_steps)
                              : QStringLiteral("step %1 (%2)").arg(m_steps).arg(picture));
    }

    void meanwhile(QWidget* window, const QString& picture) override
    {
        // The form waits for the step's work: only what it says must be in view.
        settle();
        checkMessages(window, picture);
    }

private:
    void check(QWidget* window, const ExpectedFocus& expected, const QString& where)
    {
        SCOPED_TRACE(m_state + ", " + where.toStdString());
        settle();
        // Seen as the step left it: a window the step deactivated is not activated again.
        ASSERT_TRUE(QApplication::activeWindow() == window)
            << where.toStdString() << ": " << nameOf(window).toStdString()
            << " is not the active window; the active one is "
            << nameOf(QApplication::activeWindow()).toStdString();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "the focus is nowhere";
        ASSERT_EQ(focus->window(), window) << nameOf(focus).toStdString() << " of another window";
        ASSERT_TRUE(window->focusWidget() == focus)
            << "the window's focus is on " << nameOf(window->focusWidget()).toStdString()
            << ", the application's on " << nameOf(focus).toStdString();
        EXPECT_TRUE(expected.matches(focus))
            << "the focus is on " << nameOf(focus).toStdString() << " instead of "
            << expected.description().toStdString();
        EXPECT_TRUE(takesKeys(focus)) << "the focus is on " << nameOf(focus).toStdString();
        EXPECT_TRUE(inView(*focus));
        checkMessages(window, where);

        const QImage focused = around(focus);
        focus->clearFocus();
        const QImage unfocused = around(focus);
        focus->setFocus(Qt::OtherFocusReason);
        EXPECT_NE(focused, unfocused)
            << nameOf(focus).toStdString() << " looks the same focused and not";

        settle();
        EXPECT_EQ(QApplication::focusWidget(), focus);
    }

    void checkMessages(QWidget* window, const QString& where)
    {
        for (const QWidget* message : window->findChildren<QWidget*>()) {
            if (!message->property(ScreenRows::messageProperty).toBool() || !message->isVisible()) {
                continue;
            }
            const auto* label = qobject_cast<const QLabel*>(message);
            EXPECT_TRUE(inView(*message))
                << where.toStdString() << ": the message "
                << (label ? label->text().toStdString() : nameOf(message).toStdString());
        }
    }

    TestService& m_service;
    QSize m_size;
    std::string m_state;
    int m_steps = 0;
};

using Walk = std::tuple<ScreenState, QSize>;

class EveryScreenState : public ::testing::TestWithParam<Walk> {
protected:
    static void SetUpTestSuite()
    {
        // The program's own style, whose focus mark is what a person sees, and its keyboard,
        // which a closing dialog hands back to the window below.
        FocusRingStyle::install();
        s_keyboard = std::make_unique<SheetKeyboard>();
        s_service = std::make_unique<TestService>();
    }
    static void TearDownTestSuite()
    {
        s_service.reset();
        s_keyboard.reset();
    }
    static inline std::unique_ptr<SheetKeyboard> s_keyboard;
    static inline std::unique_ptr<TestService> s_service;
};

TEST_P(EveryScreenState, KeepsTheFocusOnTheExpectedMarkedControlInView)
{
    const auto& [state, size] = GetParam();
    WalkTour tour(*s_service, size, state.name);
    state.tour(tour);
}

INSTANTIATE_TEST_SUITE_P(Walk, EveryScreenState,
    ::testing::Combine(::testing::ValuesIn(screenStates()),
        ::testing::Values(Pictures::defaultSheet, Pictures::smallestSheet)),
    [](const ::testing::TestParamInfo<Walk>& info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) == Pictures::smallestSheet ? "AtTheSmallestSize"
                                                                  : "AtTheDefaultSize");
    });

} // namespace
} // namespace tallykeep
