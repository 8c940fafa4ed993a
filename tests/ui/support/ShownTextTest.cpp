// The checks of what a person sees of a text, tried on labels and fields built to fail them: a
// check that passes whatever it is given would let every screen test built on it pass as well.
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "ShownText.h"

namespace tallykeep {
namespace {

TEST(ShownTextTest, APlaceholderShowsWholeOnlyWhenThereIsOneAndTheFieldHoldsIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    window.resize(400, 100);
    window.show();

    const struct {
        const char* placeholder;
        int width;
        bool whole;
    } cases[] = {
        { "Vault name", 400, true },
        { "", 400, false },
        { "An explanation far longer than the field is wide", 80, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.placeholder);
        field->setPlaceholderText(QString::fromUtf8(testCase.placeholder));
        window.resize(testCase.width, 100);
        layout->activate();
        EXPECT_EQ(static_cast<bool>(placeholderShowsWhole(*field)), testCase.whole);
    }
}

} // namespace
} // namespace tallykeep
