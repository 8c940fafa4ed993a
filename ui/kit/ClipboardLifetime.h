// ClipboardLifetime: how long a copied text stays on the clipboard, by what it is, and how long a
// copy button says "Copied". The one place these times are set for the screens.
#pragma once

#include <chrono>

namespace tallykeep::ClipboardLifetime {

// A code of the codes list.
inline constexpr std::chrono::seconds code { 45 };
// A recovery key or a verification code.
inline constexpr std::chrono::seconds secret { 60 };
// An account id, a device request or approval code, a share request code, an invitation link.
inline constexpr std::chrono::seconds handedOver { 120 };

// "Copied" in place of a copy button's text, as on a copied code's row.
inline constexpr std::chrono::milliseconds feedback { 1600 };

} // namespace tallykeep::ClipboardLifetime
