// OpenedLink: a link the system opened with the application, and where it goes: the one place
// that reads a link's scheme (RFC 3986: a letter, then letters, digits, "+", "-" or ".", then
// ":"), compared without regard to letter case. The window routes "tallykeep" links to its
// invitation sheets and hands the codes schemes to the codes view; anything else is offered to
// the sign-in client alone.
#pragma once

#include <QString>

namespace tallykeep {

struct OpenedLink {
    enum class Route {
        // "tallykeep": an invitation link.
        invitation,
        // "otpauth" or "otpauth-migration": codes to import.
        codes,
        // Any other scheme, or none.
        other,
    };

    // The link exactly as it came; only its scheme is read.
    static OpenedLink read(const QString& text);

    QString text;
    // In lower case; empty when the text has no scheme.
    QString scheme;
    Route route = Route::other;

    bool operator==(const OpenedLink&) const = default;
};

} // namespace tallykeep
