// The application's focus mark, on real grabs of every kind of control the program shows: the
// focused control carries the same ring at its edge, in the same colour, standing out 3:1 from
// what it covers, however the focus got there; its contents keep clear of the ring; and no
// control without the focus shows a ring or anything like one, a default button included.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/FocusRingStyle.h"
#include "common/FallbackIcon.h"
#include "common/ScreenColours.h"
#include "common/ScreenRows.h"
#include "kit/NavigationLink.h"

namespace tallykeep {
namespace {

// What the eye takes for a change of state, after WCAG 2's focus appearance.
constexpr double standsOut = 3.0;
// Far less than any text, icon or arrow shows against the window.
constexpr double blank = 1.5;

bool inEdge(const QImage& image, int x, int y, int width)
{
    return x < width || y < width || x >= image.width() - width || y >= image.height() - width;
}

class FocusRingStyleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FocusRingStyle::install(); }

    // A sheet, whose push buttons are auto-default, with a field to hold the focus elsewhere.
    FocusRingStyleTest()
    {
        m_layout = new QVBoxLayout(&m_window);
        m_elsewhere = new QLineEdit(&m_window);
        m_layout->addWidget(m_elsewhere);
    }

    void showWindow()
    {
        m_window.resize(420, 520);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    // The control as it looks while the focus is on the field.
    QImage unfocused(QWidget* control)
    {
        m_elsewhere->setFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(control->hasFocus());
        return control->grab().toImage();
    }

    QDialog m_window;
    QVBoxLayout* m_layout = nullptr;
    QLineEdit* m_elsewhere = nullptr;
};

TEST_F(FocusRingStyleTest, EveryKindOfControlShowsTheSameRingOnlyWhileItHasTheFocus)
{
    auto* toolbar = new QToolBar(&m_window);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* vaults
        = toolbar->addAction(FallbackIcon::named(QStringLiteral("view-list-details")), "Vaults");
    QWidget* tool = toolbar->widgetForAction(vaults);
    tool->setFocusPolicy(Qt::TabFocus);
    auto* menuButton = new QToolButton(toolbar);
    menuButton->setText(QStringLiteral("Add Code"));
    menuButton->setIcon(FallbackIcon::named(QStringLiteral("list-add")));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setMenu(new QMenu(menuButton));
    menuButton->menu()->addAction(QStringLiteral("Enter Setup Key"));
    toolbar->addWidget(menuButton);
    m_layout->addWidget(toolbar);

    auto* push = new QPushButton(QStringLiteral("Sync Now"));
    auto* list = new QListWidget;
    list->addItems(
        { QStringLiteral("Personal"), QStringLiteral("Work"), QStringLiteral("Family") });
    list->setCurrentRow(0);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Search accounts"));
    auto* combo = new QComboBox;
    combo->addItems({ QStringLiteral("Google Cloud"), QStringLiteral("iCloud") });
    auto* check = new QCheckBox(QStringLiteral("Remember this device"));
    auto* link = new NavigationLink(FallbackIcon::named(QStringLiteral("system-users")),
        QStringLiteral("Manage Vault Access"), {});
    QPushButton* rowButton = ScreenRows::rowButton(QStringLiteral("Revoke Device"), true);
    for (QWidget* control :
        std::initializer_list<QWidget*> { push, list, field, combo, check, link, rowButton }) {
        m_layout->addWidget(control);
    }
    showWindow();

    const struct {
        const char* kind;
        QWidget* control;
        // Drawn without an outline of its own: its label, icon or arrow keep clear of the ring.
        bool frameless;
    } cases[] = {
        { "push button", push, false },
        { "tool button", tool, true },
        { "tool button with a menu arrow", menuButton, true },
        { "list", list, false },
        { "line edit", field, false },
        { "combo box", combo, false },
        { "check box", check, true },
        { "navigation link", link, true },
        { "flat button of a row", rowButton, true },
    };
    const QColor window = m_window.palette().color(QPalette::Window);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.kind);
        QWidget* control = testCase.control;
        const QImage before = unfocused(control);
        // Given by a program step, not by a key: the ring shows all the same.
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const QImage after = control->grab().toImage();
        ASSERT_EQ(after.size(), before.size());

        const QColor ring = FocusRingStyle::ringColour(control->palette());
        int edge = 0;
        int ringed = 0;
        int standingOut = 0;
        int ringedBefore = 0;
        int changedWithin = 0;
        double nearestContents = 1.0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                const QColor shown = after.pixelColor(x, y);
                const QColor was = before.pixelColor(x, y);
                const double change = ScreenColours::contrast(shown, was);
                if (inEdge(after, x, y, FocusRingStyle::ringWidth)) {
                    ++edge;
                    ringed += shown.rgb() == ring.rgb();
                    standingOut += change >= standsOut;
                    ringedBefore += was.rgb() == ring.rgb();
                } else {
                    changedWithin += change >= standsOut;
                }
                if (inEdge(after, x, y, FocusRingStyle::ringClearance)) {
                    nearestContents
                        = std::max(nearestContents, ScreenColours::contrast(was, window));
                }
            }
        }
        EXPECT_EQ(ringed, edge);
        EXPECT_EQ(standingOut, edge);
        EXPECT_EQ(ringedBefore, 0);
        // Nothing else changes, but for the text cursor of a field.
        EXPECT_LE(changedWithin, qobject_cast<QLineEdit*>(control) ? control->height() : 0);
        if (testCase.frameless) {
            EXPECT_LT(nearestContents, blank);
        }
    }
}

TEST_F(FocusRingStyleTest, ADefaultButtonWithoutTheFocusLooksLikeAnyOtherButtonWithoutIt)
{
    auto* button = new QPushButton(QStringLiteral("Add Code"));
    m_layout->addWidget(button);
    showWindow();

    button->setDefault(false);
    button->setAutoDefault(false);
    const QImage plain = unfocused(button);
    // The empty vault's "Add Code", and a sheet's button once the focus moved on from it.
    for (const bool isDefault : { true, false }) {
        SCOPED_TRACE(isDefault ? "default" : "auto-default, focused before");
        button->setAutoDefault(!isDefault);
        button->setDefault(isDefault);
        if (!isDefault) {
            button->setFocus(Qt::OtherFocusReason);
        }
        const QImage shown = unfocused(button);
        ASSERT_EQ(shown.size(), plain.size());
        // A faint tint at most: nothing of it reads as an outline, let alone a ring.
        double change = 1.0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                change = std::max(change,
                    ScreenColours::contrast(shown.pixelColor(x, y), plain.pixelColor(x, y)));
            }
        }
        EXPECT_LT(change, blank);
    }
}

} // namespace
} // namespace tallykeep
