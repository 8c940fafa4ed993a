// The in-memory pasteboard of the unit tests.
#include "FakePasteboard.h"

namespace tallykeep {

bool FakePasteboard::writeText(const QString& text)
{
    // Like the real one, a failed write has already removed what was there.
    ++m_changeCount;
    if (m_failWrites) {
        m_contents.reset();
        return false;
    }
    m_contents = text;
    return true;
}

void FakePasteboard::clear()
{
    ++m_changeCount;
    ++m_clearCount;
    m_contents.reset();
}

void FakePasteboard::writeFromElsewhere(const QString& text)
{
    ++m_changeCount;
    m_contents = text;
}

} // namespace tallykeep
