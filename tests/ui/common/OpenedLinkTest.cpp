// Where an opened link goes, by its scheme alone, in any letter case; the text itself is kept as
// it came.
#include <gtest/gtest.h>

#include "common/OpenedLink.h"

namespace tallykeep {
namespace {

using Route = OpenedLink::Route;

TEST(OpenedLinkTest, TheSchemeAloneDecidesTheRouteInAnyLetterCase)
{
    const struct {
        const char* text;
        const char* scheme;
        Route route;
    } cases[] = {
        { "tallykeep://invite/#code", "tallykeep", Route::invitation },
        { "TallyKeep://icloud-invite/#code", "tallykeep", Route::invitation },
        { "otpauth://totp/A?secret=JBSWY3DPEHPK3PXP", "otpauth", Route::codes },
        { "OTPAUTH://totp/A?secret=JBSWY3DPEHPK3PXP", "otpauth", Route::codes },
        { "otpauth-migration://offline?data=AA", "otpauth-migration", Route::codes },
        { "com.googleusercontent.apps.123:/oauth", "com.googleusercontent.apps.123", Route::other },
        { "tallykeepx://invite/#code", "tallykeepx", Route::other },
        { "https://example.com/", "https", Route::other },
        // No scheme: nothing before the colon, a first character that is no letter, or a
        // character a scheme may not hold.
        { "://invite", "", Route::other },
        { "1tallykeep://invite", "", Route::other },
        { " otpauth://totp/A", "", Route::other },
        { "otp auth://totp/A", "", Route::other },
        { "otpauth", "", Route::other },
        { "", "", Route::other },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const OpenedLink link = OpenedLink::read(QString::fromUtf8(row.text));
        EXPECT_EQ(link.text, QString::fromUtf8(row.text));
        EXPECT_EQ(link.scheme, QString::fromUtf8(row.scheme));
        EXPECT_EQ(link.route, row.route);
    }
}

} // namespace
} // namespace tallykeep
