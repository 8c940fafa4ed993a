// EmptyKeychain: the legacy keychain on Linux, where there is none. It holds no items, so the walk
// over the two keychains finds everything in the Secret Service.
#pragma once

#include "storage/KeychainBackend.h"

namespace tallykeep {

class EmptyKeychain : public KeychainBackend {
public:
    Match copyData(std::string_view service, std::string_view account) override;
    // Asked only when the first keychain refuses the program, which the Secret Service never does.
    Status add(std::string_view service, std::string_view account, ByteView data) override;
    Status update(std::string_view service, std::string_view account, ByteView data) override;
    Status remove(std::string_view service, std::string_view account) override;
};

} // namespace tallykeep
