// ManagedVaults: the state of the managed-vault interface "v2/vaults" in the service's SQLite
// file: per vault its key epoch, revision, snapshot and recovery material, its member devices with
// their key envelopes, and its invitations with the device that claimed each. Every operation is
// one transaction and keeps the rules the clients rely on (docs/architecture.md lists them): an
// unknown vault is 403, a repeated claim by the same device key is 202, a revocation must seal
// the new key to exactly the devices that remain, an approval must be made at the current epoch.
// What a real service would never keep in the clear (access keys, recovery proofs, invitation
// tokens) is kept as SHA-256 digests. Wire shapes are checked by the routes
// (ManagedVaultRoutes.cpp); this class sees bytes and texts already decoded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceState.h"
#include "ServiceSupport.h"

namespace testservice {

class ManagedVaults {
public:
    // What a request gets: a status, a body for 200, an error message otherwise.
    struct Answer {
        int status = 200;
        nlohmann::json body;
        std::string error;
    };

    // Who asks: the bearer's account and the device headers, already shaped.
    struct Caller {
        std::string account;
        std::string deviceID;
        std::string accessKey;
    };

    struct Creation {
        std::string publicKey;
        std::string deviceEnvelope;
        std::string recoveryProof;
        std::string recoveryEnvelope;
        std::string ciphertext;
    };

    struct Approval {
        std::string inviteID;
        std::string deviceID;
        std::string publicKey;
        std::uint64_t epoch = 0;
        std::string deviceEnvelope;
    };

    struct Rotation {
        // "device" or "account", and the device id or account id.
        std::string kind;
        std::string target;
        std::uint64_t revision = 0;
        std::uint64_t epoch = 0;
        std::string ciphertext;
        std::map<std::string, std::string> deviceEnvelopes;
        std::string recoveryEnvelope;
        std::string recoveryProof;
    };

    // Invitations stay open this long: a day, as the owner's screen tells the owner.
    static constexpr std::int64_t invitationLifetime = 24 * 3600;

    ManagedVaults(ServiceState& state, const ServiceClock& clock);

    Answer create(const Caller& caller, const std::string& vault, const Creation& creation);
    Answer fetch(const Caller& caller, const std::string& vault);
    Answer write(const Caller& caller, const std::string& vault, std::uint64_t revision,
        std::uint64_t epoch, const std::string& ciphertext);
    Answer recover(const Caller& caller, const std::string& vault, const std::string& proof,
        const std::string& publicKey);
    Answer access(const Caller& caller, const std::string& vault);
    Answer claim(const Caller& caller, const std::string& vault, const std::string& token,
        const std::string& publicKey);
    Answer invite(const Caller& caller, const std::string& vault, const std::string& token,
        const std::string& account, const std::string& role);
    Answer approve(const Caller& caller, const std::string& vault, const Approval& approval);
    Answer cancelInvite(
        const Caller& caller, const std::string& vault, const std::string& inviteID);
    Answer revoke(const Caller& caller, const std::string& vault, const Rotation& rotation);

private:
    ServiceState& m_state;
    const ServiceClock& m_clock;
};

} // namespace testservice
