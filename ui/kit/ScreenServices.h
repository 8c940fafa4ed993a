// ScreenServices: what the backup, sharing and access screens are handed besides the vault and the
// library: the cloud account they show and sign in to, the providers' sign-in, the clipboard
// that clears copied secrets, the clock, and the screens they link to. ui/main.cpp makes one for
// the life of the program; the window hands it to every screen it opens.
#pragma once

#include "kit/LinkedScreens.h"

namespace tallykeep {

class Clock;
class CloudAccount;
class CloudSignIn;
class SecretPasteboard;

struct ScreenServices {
    CloudAccount& account;
    CloudSignIn& signIn;
    SecretPasteboard& pasteboard;
    const Clock& clock;
    LinkedScreens screens;
};

} // namespace tallykeep
