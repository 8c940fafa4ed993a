// The pictures of every screen state of the table (ScreenStates), for scripts/screenshots: each
// at the size its state names, or the size its step names.
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "Pictures.h"
#include "ScreenStates.h"
#include "TestService.h"
#include "app/FocusRingStyle.h"
#include "app/SheetKeyboard.h"

namespace tallykeep {
namespace {

class PictureTour : public ScreenTour {
public:
    PictureTour(TestService& service, QSize size)
        : m_service(service)
        , m_size(size)
    {
    }

    TestService& service() override { return m_service; }
    void open(QWidget* window, const ExpectedFocus&) override
    {
        if (!qobject_cast<QMessageBox*>(window)) {
            window->resize(m_size);
        }
        window->show();
        // As a person at the keyboard sees it: the window active, the focus marked.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        window->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    void step(QWidget* window, const ExpectedFocus&, const QString& picture, QSize size) override
    {
        if (picture.isEmpty()) {
            return;
        }
        // A message box keeps the size it chose.
        if (qobject_cast<QMessageBox*>(window)) {
            Pictures::save(window, picture);
        } else {
            Pictures::saveAt(window, size.isValid() ? size : m_size, picture);
        }
    }
    void meanwhile(QWidget* window, const QString& picture) override
    {
        Pictures::saveAt(window, m_size, picture);
    }

private:
    TestService& m_service;
    QSize m_size;
};

class ScreenPictures : public ::testing::TestWithParam<ScreenState> {
protected:
    static void SetUpTestSuite()
    {
        // The program's own focus ring and keyboard, as the pictures show what a person sees.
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

TEST_P(ScreenPictures, Drawn)
{
    PictureTour tour(*s_service, GetParam().pictured);
    GetParam().tour(tour);
}

INSTANTIATE_TEST_SUITE_P(Every, ScreenPictures, ::testing::ValuesIn(screenStates()),
    [](const ::testing::TestParamInfo<ScreenState>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallykeep
