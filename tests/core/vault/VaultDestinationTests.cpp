// Tests of the destinations' raw values.
#include <gtest/gtest.h>

#include "vault/VaultDestination.h"

using namespace tallykeep;

// Pins the destinations' raw texts in both directions, walking allVaultDestinations so that its
// order is checked too.
TEST(VaultDestinationTest, RawValuesReadBackInOfferedOrder)
{
    const std::string_view expected[] = { "onDevice", "googleCloud", "cloudKit" };
    for (std::size_t index = 0; index < allVaultDestinations.size(); ++index) {
        EXPECT_EQ(rawValue(allVaultDestinations[index]), expected[index]);
        EXPECT_EQ(vaultDestinationFromRawValue(expected[index]), allVaultDestinations[index]);
    }
}

TEST(VaultDestinationTest, OtherTextsAreNotDestinations)
{
    // Matching is exact: a change of case, a trailing space or an empty text gives no value.
    for (std::string_view text : { "", "ondevice", "GoogleCloud", "cloudKit ", "iCloud" })
        EXPECT_FALSE(vaultDestinationFromRawValue(text).has_value()) << text;
}
