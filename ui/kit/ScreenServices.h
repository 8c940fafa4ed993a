// ScreenServices: what the backup, sharing and access screens are handed besides the vault and the
// library: the cloud account they show and sign in to, the providers' sign-in, the clipboard
// that clears copied secrets, the clock, and the desktop's browser and mail program. ui/main.cpp
// makes one for the life of the program; the window hands it to every screen it opens.
#pragma once

namespace tallykeep {

class Clock;
class CloudAccount;
class CloudSignIn;
class DesktopLinks;
class SecretPasteboard;

struct ScreenServices {
    CloudAccount& account;
    CloudSignIn& signIn;
    SecretPasteboard& pasteboard;
    const Clock& clock;
    // Null where nothing can be handed to the desktop: no mail program, and a sign-in page the
    // browser does not take is not shown.
    DesktopLinks* desktop = nullptr;
};

} // namespace tallykeep
