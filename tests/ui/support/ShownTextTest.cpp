// The checks of what a person sees of a text, tried on labels and fields built to fail them: a
// check that passes whatever it is given would let every screen test built on it pass as well.
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "ShownText.h"
#include "common/ScreenRows.h"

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

TEST(ShownTextTest, AWrappedCodeBreaksOnlyAfterASeparatorAndShowsEveryCharacter)
{
    const QString code = QStringLiteral("QV2-ABCD-EFGH-IJKL-MNOP");
    QWidget window;
    auto* label = ScreenRows::monospaced(&window);
    window.resize(600, 200);
    window.show();

    const struct {
        const char* name;
        QString shown;
        bool whole;
    } cases[] = {
        { "one line", code, true },
        { "between groups", QStringLiteral("QV2-ABCD-\nEFGH-IJKL-\nMNOP"), true },
        { "inside a group", QStringLiteral("QV2-ABCD-EF\nGH-IJKL-MNOP"), false },
        { "before a separator", QStringLiteral("QV2-ABCD\n-EFGH-IJKL-MNOP"), false },
        { "a character lost", QStringLiteral("QV2-ABCD-\nEFGH-IJKL-MNO"), false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        label->setText(testCase.shown);
        label->adjustSize();
        EXPECT_EQ(static_cast<bool>(wrappedBetweenGroups(*label, code)), testCase.whole);
    }

    // Lines the label or the window around it cut off.
    label->setText(QStringLiteral("QV2-ABCD-\nEFGH-IJKL-\nMNOP"));
    label->adjustSize();
    label->resize(label->width() / 2, label->height());
    EXPECT_FALSE(wrappedBetweenGroups(*label, code));
    label->adjustSize();
    label->move(0, window.height() - label->height() / 2);
    EXPECT_FALSE(wrappedBetweenGroups(*label, code));
}

} // namespace
} // namespace tallykeep
