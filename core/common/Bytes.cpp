// The wipe must survive optimisation: explicit_bzero is never elided as a dead store.
#include "common/Bytes.h"

#include <string.h>

namespace tallykeep {

void wipeMemory(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

} // namespace tallykeep
