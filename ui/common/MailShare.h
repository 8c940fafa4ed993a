// MailShare: how a screen hands an invitation link to another person where the desktop has no
// share sheet: a new e-mail in the user's mail program, its subject the invitation's title and
// its body the link. The mail program is opened through the desktop's URL handler for "mailto",
// never through a shell.
#pragma once

#include <QString>
#include <QUrl>

namespace tallykeep::MailShare {

// "mailto:?subject=...&body=..." with both parts percent-encoded, so that no character of the
// link can end the body or add a header.
QUrl mailURL(const QString& subject, const QString& link);

// Opens the new e-mail; false when the desktop could not open a mail program.
bool send(const QString& subject, const QString& link);

} // namespace tallykeep::MailShare
