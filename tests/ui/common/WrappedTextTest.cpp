// Break opportunities in long runs of text without a space, and nothing else changed.
#include <gtest/gtest.h>

#include "common/WrappedText.h"

namespace tallykeep {
namespace {

// Each expected text is built from the same pieces as its input plus the added breaks, so a lost,
// doubled or moved character fails the comparison too.
TEST(WrappedTextTest, LongRunsGetZeroWidthSpacesThatSplitNoCharacter)
{
    const QString zwsp(QChar(0x200B));
    // Twenty letters is the longest run expected to stay whole: 42 come back as 20, 20 and 2, with
    // a break at each seam and none at the end.
    const QString twenty(20, QLatin1Char('a'));
    // U+1F511, a pair of UTF-16 halves.
    const QString key = QString::fromUtf8("\xF0\x9F\x94\x91");
    // In the pair case the two halves are units 20 and 21, so a cut by count alone would fall
    // between them. The break is expected after both.
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        { "short words", QStringLiteral("The vault couldn\u2019t be saved."),
            QStringLiteral("The vault couldn\u2019t be saved.") },
        { "a run of exactly the limit", twenty + QStringLiteral(" b"),
            twenty + QStringLiteral(" b") },
        { "a run over twice the limit", twenty + twenty + QStringLiteral("ab"),
            twenty + zwsp + twenty + zwsp + QStringLiteral("ab") },
        { "a pair at the limit", QString(19, QLatin1Char('a')) + key + QStringLiteral("b"),
            QString(19, QLatin1Char('a')) + key + zwsp + QStringLiteral("b") },
        { "a mark after the limit", twenty + QStringLiteral("\u0301b"),
            twenty + QStringLiteral("\u0301") + zwsp + QStringLiteral("b") },
        { "a space restarts the count",
            QString(15, QLatin1Char('a')) + QStringLiteral(" ") + QString(15, QLatin1Char('a')),
            QString(15, QLatin1Char('a')) + QStringLiteral(" ") + QString(15, QLatin1Char('a')) },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(WrappedText::breakable(testCase.text), testCase.expected);
    }
}

} // namespace
} // namespace tallykeep
