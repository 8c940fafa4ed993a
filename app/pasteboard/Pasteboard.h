// Pasteboard: the port through which copied secrets reach the system clipboard.
#pragma once

#include <QString>
#include <cstdint>

namespace tallykeep {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Replaces the contents with the text, offered to other applications of this device only
    // and marked as a secret for clipboard managers. False when the text could not be placed;
    // the previous contents are gone either way.
    virtual bool writeText(const QString& text) = 0;

    // Changes on every change of the contents: ours (each write and each clear) and those of
    // other applications. Never goes back to an earlier value.
    virtual std::int64_t changeCount() const = 0;

    virtual void clear() = 0;
};

} // namespace tallykeep
