// ProcessArguments: see the header.
#include "process/ProcessArguments.h"

#include <cstring>

namespace tallykeep {

ProcessArguments::ProcessArguments(int argc, char** argv)
    : m_argc(argc)
{
    // Both sizes are known here, so reserving them keeps m_copies from moving its elements while
    // m_pointers holds addresses into them.
    m_copies.reserve(static_cast<std::size_t>(argc));
    m_pointers.reserve(static_cast<std::size_t>(argc) + 1);
    for (int index = 0; index < argc; ++index) {
        const std::size_t length = std::strlen(argv[index]);
        // With its terminating zero byte, as the application object expects.
        Bytes& copy = m_copies.emplace_back(argv[index], argv[index] + length + 1);
        m_pointers.push_back(reinterpret_cast<char*>(copy.data()));
        if (index > 0) {
            // The terminating zero stays, so the original argument reads as an empty string
            // afterwards.
            wipeMemory(argv[index], length);
        }
    }
    m_pointers.push_back(nullptr);
}

SecureString ProcessArguments::takeFirst()
{
    if (m_argc < 2 || m_pointers[1] == nullptr) {
        return {};
    }
    char* first = m_pointers[1];
    const std::size_t length = std::strlen(first);
    SecureString taken(first, length);
    // Neither m_argc nor the pointer changes, so a second call returns empty text, not the next
    // argument.
    wipeMemory(first, length);
    return taken;
}

} // namespace tallykeep
