// KeyringKeychain: a service name no other test process or computer uses.
#include "KeyringKeychain.h"

#include <unistd.h>

namespace tallykeep {

// Wraps a Secret Service keychain whose items and lock file belong to one test, either freshly
// made or adopted from another process.
std::string KeyringKeychain::newService(const std::string& name)
{
    // Example: the name "a" in process 42 gives "io.example.tests.a-42-1.vault", then
    // "io.example.tests.a-42-2.vault".
    static int made = 0;
    return "io.example.tests." + name + "-" + std::to_string(::getpid()) + "-"
        + std::to_string(++made) + ".vault";
}

KeyringKeychain::KeyringKeychain(const std::string& name)
    : m_lockFolder(std::in_place)
    , m_lockFile(m_lockFolder->path() / "keychain.lock")
    , m_secretService(m_lockFile)
    , m_keychain(newService(name), m_secretService, m_legacy)
{
}

// m_lockFolder stays empty here, so this object owns no folder for the lock file.
KeyringKeychain::KeyringKeychain(std::string service, std::filesystem::path lockFile)
    : m_lockFile(std::move(lockFile))
    , m_secretService(m_lockFile)
    , m_keychain(std::move(service), m_secretService, m_legacy)
{
}

} // namespace tallykeep
