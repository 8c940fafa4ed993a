// MailShare: how a screen hands an invitation link to another person where the desktop has no
// share sheet: a new e-mail in the user's mail program, its subject the invitation's title and
// its body the link. The mail program is opened (by DesktopLinks) through the desktop's URL
// handler for "mailto", never through a shell, and only when the desktop has one: otherwise the
// desktop's opener would fail where nobody sees it, writing the link to the program's error
// output on its way.
#pragma once

#include <QString>
#include <QUrl>

namespace tallykeep::MailShare {

// "mailto:?subject=...&body=..." with both parts percent-encoded, so that no character of the
// link can end the body or add a header.
QUrl mailURL(const QString& subject, const QString& link);

// Whether a program that takes "mailto" links is installed for this user: a desktop entry in one
// of the XDG applications folders that lists x-scheme-handler/mailto among its types.
bool hasMailProgram();

} // namespace tallykeep::MailShare
