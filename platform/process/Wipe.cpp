// Wipe: see the header.
#include "process/Wipe.h"

#include <QByteArray>
#include <QString>

#include "common/Bytes.h"

namespace tallykeep {

void wipe(QString& text) noexcept
{
    // Calling data() on a shared buffer would detach it first, and the wipe would then only reach
    // a fresh copy.
    if (text.isDetached()) {
        wipeMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QByteArray& bytes) noexcept
{
    if (bytes.isDetached()) {
        wipeMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

} // namespace tallykeep
