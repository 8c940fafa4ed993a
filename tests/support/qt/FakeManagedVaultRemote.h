// FakeManagedVaultRemote and FakeManagedVaultAccessRemote: managed-vault services that only
// exist, for the questions a vault model asks about its managed remote (is there one, does it
// offer membership). Every call fails with syncUnavailable.
#pragma once

#include "managed/ManagedVaultRemote.h"

namespace tallykeep {

// Gives a model a managed-vault service of either kind without any network behind it. The first
// class has the four calls on the vault itself; the second has the same four and adds those on
// membership, invitations and revoking. Neither holds any state, so one object can serve several
// models and the order of calls makes no difference.
class FakeManagedVaultRemote : public ManagedVaultRemote {
public:
    QCoro::Task<void> create(ManagedVaultCreate body, ManagedVaultRequest request) override;
    QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest request) override;
    QCoro::Task<void> write(
        Bytes ciphertext, ManagedVaultRevision after, ManagedVaultRequest request) override;
    QCoro::Task<ManagedVaultRevision> recover(
        std::string proof, ManagedVaultRequest request) override;
};

// Derives from ManagedVaultAccessRemote and not from the fake above, so the class a test picks
// decides whether the model finds a service with membership calls. A new pure virtual call in
// either interface needs an override here before this can be constructed.
class FakeManagedVaultAccessRemote : public ManagedVaultAccessRemote {
public:
    QCoro::Task<void> create(ManagedVaultCreate body, ManagedVaultRequest request) override;
    QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest request) override;
    QCoro::Task<void> write(
        Bytes ciphertext, ManagedVaultRevision after, ManagedVaultRequest request) override;
    QCoro::Task<ManagedVaultRevision> recover(
        std::string proof, ManagedVaultRequest request) override;
    QCoro::Task<ManagedVaultMembership> access(ManagedVaultRequest request) override;
    QCoro::Task<void> claim(std::string token, ManagedVaultRequest request) override;
    QCoro::Task<void> invite(std::string token, std::string account, ManagedInvitationRole role,
        ManagedVaultRequest request) override;
    QCoro::Task<void> approve(std::string inviteID, std::string deviceID, Bytes publicKey,
        std::uint64_t epoch, Bytes deviceEnvelope, ManagedVaultRequest request) override;
    QCoro::Task<void> cancelInvite(std::string inviteID, ManagedVaultRequest request) override;
    QCoro::Task<void> revoke(ManagedVaultRotation rotation, ManagedVaultRequest request) override;
};

} // namespace tallykeep
