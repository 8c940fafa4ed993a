// Wipe: overwrites the text of a Qt string that held a secret (a link with a TOTP secret) before
// it is released, as Bytes and SecureString do for our own buffers. Only a buffer this string
// alone holds is wiped: a shared one still belongs to another holder, who keeps it.
#pragma once

class QByteArray;
class QString;

namespace tallykeep {

// Leaves the string empty.
void wipe(QString& text) noexcept;
void wipe(QByteArray& bytes) noexcept;

} // namespace tallykeep
