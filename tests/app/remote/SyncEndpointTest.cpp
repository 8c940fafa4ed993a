// The hosted service's endpoint from the Info dictionary, which both hosted clients are built on:
// only https text as written, with a host, makes one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FakeHTTPSTransport.h"
#include "info/InfoDictionary.h"
#include "managed/ManagedVaultAPI.h"
#include "remote/SyncEndpoint.h"
#include "remote/VaultAPI.h"

namespace tallykeep {
namespace {

// Puts each candidate value into an Info dictionary and checks that syncEndpoint,
// VaultAPI::configured and ManagedVaultAPI::configured agree on it. A refused value yields no
// endpoint and two null clients. An accepted one must reach both clients as the same endpoint,
// with its text unchanged.
TEST(SyncEndpoint, IsOnlyHttpsTextAsWrittenWithAHostAndMakesBothHostedClients)
{
    const std::pair<nlohmann::json, bool> cases[] = {
        { "https://backup.example.org", true },
        { "https://backup.example.org/api", true },
        { "https://backup.example.org/api/", true },
        { "http://backup.example.org", false },
        { "HTTPS://backup.example.org", false },
        { "https://", false },
        { "backup.example.org", false },
        { 443, false },
        { nullptr, false },
    };
    const auto transport = std::make_shared<FakeHTTPSTransport>();
    for (const auto& [value, configured] : cases) {
        SCOPED_TRACE(value.dump());
        nlohmann::json object = nlohmann::json::object();
        // The null row leaves the key out altogether, so it stands for a dictionary without the
        // setting, not for a JSON null stored under it.
        if (!value.is_null()) {
            object["VaultSyncEndpoint"] = value;
        }
        const InfoDictionary info(object);
        const std::optional<HTTPSEndpoint> endpoint = syncEndpoint(info);
        // An assertion, not an expectation, because the accepted rows dereference the endpoint
        // below.
        ASSERT_EQ(endpoint.has_value(), configured);
        const auto snapshots = VaultAPI::configured(info, transport);
        const auto managed = ManagedVaultAPI::configured(info, transport);
        EXPECT_EQ(snapshots != nullptr, configured);
        EXPECT_EQ(managed != nullptr, configured);
        if (configured) {
            EXPECT_EQ(endpoint->text(), value.get<std::string>());
            EXPECT_EQ(snapshots->endpoint(), *endpoint);
            EXPECT_EQ(managed->endpoint(), *endpoint);
            EXPECT_TRUE(snapshots->requiresAccount());
        }
    }
}

} // namespace
} // namespace tallykeep
