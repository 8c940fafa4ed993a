// AccountSession: the app's cloud account as the vault library holds it: the identity every vault
// model is handed, and the sign-out after which the library resets the vaults' sync state.
#pragma once

#include "account/VaultIdentitySource.h"

namespace tallykeep {

class AccountSession : public VaultIdentitySource {
public:
    // Deletes the saved session first; a keychain failure is thrown and nothing changes. Then
    // the generation changes, so that every running operation stops at its next check, and the
    // session is gone.
    virtual void signOut() = 0;
};

} // namespace tallykeep
