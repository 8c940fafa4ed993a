// ICloudAdvice: what to do on Linux when iCloud is unavailable. Linux has no iCloud account to
// sign in to: the cloud database that stands in for it is named in a setting file of the user's
// own. The two messages a user meets about it (no setting, a setting that cannot be read) keep
// their text, and the views add one line after it that names the file and the README's section.
#pragma once

#include <QString>

namespace tallykeep::ICloudAdvice {

// The message with the advice on a line of its own when it is one of those two messages; any
// other message, and one that already has the advice, as it is.
QString withAdvice(const QString& message);

} // namespace tallykeep::ICloudAdvice
