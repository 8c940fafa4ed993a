// ManagedVaultRemote and ManagedVaultAccessRemote: the managed-vault service as the vault model
// sees it, for sync and recovery and, refined, for membership. A vault offers invitations and
// access management only when its managed remote is also a ManagedVaultAccessRemote. Calls
// resume on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/Bytes.h"
#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedVaultCreate.h"
#include "managed/ManagedVaultMembership.h"
#include "managed/ManagedVaultRequest.h"
#include "managed/ManagedVaultRevision.h"
#include "managed/ManagedVaultRotation.h"

namespace tallykeep {

class ManagedVaultRemote {
public:
    virtual ~ManagedVaultRemote() = default;

    virtual QCoro::Task<void> create(ManagedVaultCreate body, ManagedVaultRequest request) = 0;
    // Validated.
    virtual QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest request) = 0;
    // Stores the snapshot as the revision after the one it builds on.
    virtual QCoro::Task<void> write(
        Bytes ciphertext, ManagedVaultRevision after, ManagedVaultRequest request)
        = 0;
    // Validated.
    virtual QCoro::Task<ManagedVaultRevision> recover(
        std::string proof, ManagedVaultRequest request)
        = 0;
};

class ManagedVaultAccessRemote : public ManagedVaultRemote {
public:
    virtual QCoro::Task<ManagedVaultMembership> access(ManagedVaultRequest request) = 0;
    virtual QCoro::Task<void> claim(std::string token, ManagedVaultRequest request) = 0;
    virtual QCoro::Task<void> invite(std::string token, std::string account,
        ManagedInvitationRole role, ManagedVaultRequest request)
        = 0;
    virtual QCoro::Task<void> approve(std::string inviteID, std::string deviceID, Bytes publicKey,
        std::uint64_t epoch, Bytes deviceEnvelope, ManagedVaultRequest request)
        = 0;
    virtual QCoro::Task<void> cancelInvite(std::string inviteID, ManagedVaultRequest request) = 0;
    virtual QCoro::Task<void> revoke(ManagedVaultRotation rotation, ManagedVaultRequest request)
        = 0;
};

} // namespace tallykeep
