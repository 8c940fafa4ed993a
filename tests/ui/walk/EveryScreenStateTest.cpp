// Every screen state the pictures program draws (tests/screenshots/ScreenStates), walked as a
// person at the keyboard meets it, at the sheet's default and its smallest size. The window is
// activated once, as the screen opens, as a person opens a sheet; after each step it must still
// be the active window, never activated again to see the step (which would also place a lost
// focus). After the opening and after every step the focus is on the control the table names
// for it, in the application and in the window alike; that control takes keys (never a
// container or a filler), it and every message the screen shows stand inside the visible part
// of the window and of the scrolling form, and it looks different from itself unfocused. The
// same states once more as a person with a mouse meets them: a click on any text they show (a
// label, a value, a code, a name) leaves the focus where it was, or gives it to the text where
// the text is selectable, never to a button that the next Return would press.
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
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <tuple>

#include "Pictures.h"
#include "ScreenStates.h"
#include "ShownText.h"
#include "SpokenNames.h"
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
        checkNames(window);

        const QImage focused = around(focus);
        focus->clearFocus();
        const QImage unfocused = around(focus);
        focus->setFocus(Qt::OtherFocusReason);
        EXPECT_NE(focused, unfocused)
            << nameOf(focus).toStdString() << " looks the same focused and not";

        settle();
        EXPECT_EQ(QApplication::focusWidget(), focus);
    }

    // A screen reader says each control by its name: one without is announced as a bare "button"
    // or "text field".
    static void checkNames(QWidget* window)
    {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!takesKeys(control)) {
                continue;
            }
            EXPECT_TRUE(hasSpokenName(control));
        }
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

// A widget a click on which is a click on a control: a text inside a button, a list or a picker,
// or one that lets the mouse through to what is under it.
bool partOfAControl(const QWidget* widget)
{
    for (const QWidget* above = widget; above != nullptr && !above->isWindow();
         above = above->parentWidget()) {
        if (qobject_cast<const QAbstractButton*>(above)
            || qobject_cast<const QAbstractItemView*>(above)
            || qobject_cast<const QComboBox*>(above)
            || above->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            return true;
        }
    }
    return false;
}

// The part of the widget that shows: inside every widget around it.
QRect shownPart(const QWidget* widget)
{
    QRect part = widget->rect();
    for (const QWidget* above = widget->parentWidget(); above != nullptr;
         above = above->parentWidget()) {
        part &= QRect(widget->mapFrom(above, QPoint(0, 0)), above->size());
        if (above->isWindow()) {
            break;
        }
    }
    return part;
}

// Whether a click at the point (the widget's own) lands on the widget, not on one over it.
bool lands(QWidget* widget, QPoint point)
{
    QWidget* window = widget->window();
    return window->childAt(widget->mapTo(window, point)) == widget;
}

bool selectable(const QLabel* text)
{
    return (text->textInteractionFlags() & Qt::TextSelectableByMouse) != 0;
}

QString describe(const QLabel* text)
{
    const QString excerpt = text->text().left(40);
    return (text->objectName().isEmpty() ? QStringLiteral("the text") : text->objectName())
        + QStringLiteral(" \"") + excerpt + QStringLiteral("\"");
}

// The control that stands last in the window, so that it is not the first control, where the
// navigation stack would place a focus it took for lost.
QWidget* lastControl(QWidget* window)
{
    QWidget* last = nullptr;
    QPoint lastPlace;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!takesKeys(widget) || widget->window() != window) {
            continue;
        }
        const QPoint place = widget->mapTo(window, QPoint(0, 0));
        if (last == nullptr || place.y() > lastPlace.y()
            || (place.y() == lastPlace.y() && place.x() > lastPlace.x())) {
            last = widget;
            lastPlace = place;
        }
    }
    return last;
}

void settleAfterAClick()
{
    // The focus is seen to once the event loop is back.
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Every state again, as a person with a mouse meets it: in the window the state opens and after
// each of its steps, every text the window shows is clicked (a selectable one is dragged over, as
// a person selects in it) with the focus first on a control other than the screen's first one.
// The focus then stays on that control, or is on the text where the text is selectable, with the
// text's selection shown: never on a button that the next Return would press.
class ClickTour : public ScreenTour {
public:
    ClickTour(TestService& service, std::string state)
        : m_service(service)
        , m_state(std::move(state))
    {
    }

    TestService& service() override { return m_service; }

    void open(QWidget* window, const ExpectedFocus&) override
    {
        if (!qobject_cast<QMessageBox*>(window)) {
            window->resize(Pictures::defaultSheet);
        }
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << m_state;
        clickEveryText(window, QStringLiteral("opened"));
    }

    void step(QWidget* window, const ExpectedFocus&, const QString&, QSize) override
    {
        ++m_steps;
        clickEveryText(window, QStringLiteral("step %1").arg(m_steps));
    }

    void meanwhile(QWidget*, const QString&) override { }

    int clicked() const { return m_clicked; }

private:
    void clickEveryText(QWidget* window, const QString& where)
    {
        SCOPED_TRACE(m_state + ", " + where.toStdString());
        settle();
        ASSERT_TRUE(QApplication::activeWindow() == window);
        const QPointer<QWidget> left = QApplication::focusWidget();
        const QPointer<QWidget> start = lastControl(window);
        ASSERT_NE(start, nullptr) << "no control";
        QList<QPointer<QLabel>> texts;
        for (QLabel* text : window->findChildren<QLabel*>()) {
            if (text->isVisible() && !text->text().isEmpty() && !partOfAControl(text)) {
                texts.append(text);
            }
        }
        for (const QPointer<QLabel>& text : texts) {
            if (!text || !text->isVisible() || !start) {
                continue;
            }
            start->setFocus(Qt::TabFocusReason);
            settleAfterAClick();
            ASSERT_EQ(QApplication::focusWidget(), start.data());
            clickText(text, start);
        }
        if (left) {
            left->setFocus(Qt::OtherFocusReason);
        }
        settle();
    }

    void clickText(QLabel* text, QWidget* start)
    {
        // Scrolled to, as a person scrolls to a text before clicking it.
        for (QWidget* above = text->parentWidget(); above != nullptr;
             above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above)) {
                area->ensureWidgetVisible(text, 0, 0);
            }
        }
        settleAfterAClick();
        const QRect part = shownPart(text);
        const QPoint from(part.left() + 2, part.center().y());
        const QPoint to(part.right() - 2, part.center().y());
        if (part.width() < 8 || !lands(text, from) || !lands(text, to)) {
            // Scrolled away or under another widget: no click reaches it here.
            return;
        }
        ++m_clicked;
        if (selectable(text)) {
            QTest::mousePress(text, Qt::LeftButton, {}, from);
            QTest::mouseMove(text, part.center());
            QTest::mouseMove(text, to);
            QTest::mouseRelease(text, Qt::LeftButton, {}, to);
        } else {
            QTest::mouseClick(text, Qt::LeftButton, {}, part.center());
        }
        settleAfterAClick();
        QWidget* now = QApplication::focusWidget();
        if (selectable(text)) {
            EXPECT_EQ(now, text) << "selecting in " << describe(text).toStdString()
                                 << " moved the focus from " << nameOf(start).toStdString()
                                 << " to " << nameOf(now).toStdString();
            EXPECT_TRUE(text->hasSelectedText())
                << "no selection shows in " << describe(text).toStdString();
        } else {
            EXPECT_EQ(now, start) << "a click on " << describe(text).toStdString()
                                  << " moved the focus from " << nameOf(start).toStdString()
                                  << " to " << nameOf(now).toStdString();
        }
    }

    TestService& m_service;
    std::string m_state;
    int m_steps = 0;
    int m_clicked = 0;
};

using Walk = std::tuple<ScreenState, QSize>;

template <class Parameter> class Walked : public ::testing::TestWithParam<Parameter> {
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

using EveryScreenState = Walked<Walk>;
using EveryScreenText = Walked<ScreenState>;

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

TEST_P(EveryScreenText, AClickOnATextLeavesTheFocusOrGivesItToTheTextNeverToAButton)
{
    ClickTour tour(*s_service, GetParam().name);
    GetParam().tour(tour);
    EXPECT_GT(tour.clicked(), 0) << "no text was clicked";
}

INSTANTIATE_TEST_SUITE_P(Click, EveryScreenText, ::testing::ValuesIn(screenStates()),
    [](const ::testing::TestParamInfo<ScreenState>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallykeep
