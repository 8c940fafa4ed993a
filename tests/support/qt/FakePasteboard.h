// FakePasteboard: an in-memory Pasteboard whose writes can be made to fail and which lets a test
// play another application writing to the clipboard.
#pragma once

#include <QString>
#include <optional>

#include "pasteboard/Pasteboard.h"

namespace tallykeep {

class FakePasteboard : public Pasteboard {
public:
    bool writeText(const QString& text) override;
    std::int64_t changeCount() const override { return m_changeCount; }
    void clear() override;

    // Another program replaces the contents.
    void writeFromElsewhere(const QString& text);

    std::optional<QString> contents() const { return m_contents; }
    int clearCount() const noexcept { return m_clearCount; }
    void failWrites(bool fail) noexcept { m_failWrites = fail; }

private:
    std::optional<QString> m_contents;
    std::int64_t m_changeCount = 0;
    int m_clearCount = 0;
    bool m_failWrites = false;
};

} // namespace tallykeep
