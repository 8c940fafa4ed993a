// ManagedVaults: the tables of managed vaults and the rules of each operation, one transaction
// each.
#include "ManagedVaults.h"

#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace testservice {
namespace {

using Transaction = ServiceState::Transaction;
using Answer = ManagedVaults::Answer;
using Caller = ManagedVaults::Caller;

// The largest signed 64-bit value, which is also the largest integer SQLite stores. write and
// revoke refuse at this revision, so adding one cannot overflow.
constexpr std::int64_t maximumRevision = 9223372036854775807LL;

// The statements can run at every start because existing tables are left alone. The columns
// recovery_proof, access_key and token hold SHA-256 digests, not the secrets. A device's envelope
// may be NULL, and the claim columns stay NULL until a device claims the invitation.
constexpr const char* schema
    = "CREATE TABLE IF NOT EXISTS managed_vaults(id TEXT PRIMARY KEY, owner TEXT NOT NULL,"
      " epoch INTEGER NOT NULL, revision INTEGER NOT NULL, ciphertext BLOB NOT NULL,"
      " recovery_proof BLOB NOT NULL, recovery_envelope BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS managed_devices(vault TEXT NOT NULL, device_id TEXT NOT NULL,"
      " public_key BLOB NOT NULL, access_key BLOB NOT NULL, account TEXT NOT NULL,"
      " role TEXT NOT NULL, envelope BLOB, envelope_epoch INTEGER,"
      " PRIMARY KEY(vault, device_id));"
      "CREATE TABLE IF NOT EXISTS managed_invites(vault TEXT NOT NULL, invite_id TEXT NOT NULL,"
      " token BLOB NOT NULL, account TEXT NOT NULL, role TEXT NOT NULL,"
      " expires_at INTEGER NOT NULL, state TEXT NOT NULL, claim_device_id TEXT,"
      " claim_public_key BLOB, claim_access_key BLOB, PRIMARY KEY(vault, invite_id));";

// The message must not be empty, because the route takes an empty error for an answer without a
// body.
Answer refused(int status, std::string message)
{
    return { status, nlohmann::json(), std::move(message) };
}

Answer done(int status)
{
    return { status, nlohmann::json(), std::string() };
}

Answer unknownVault()
{
    // The same answer as for a vault the caller may not see: an id reveals nothing.
    return refused(403, "VAULT_UNAVAILABLE");
}

// One row of managed_vaults. The epoch counts key rotations; the revision counts stored snapshots,
// including those a rotation brings.
struct Vault {
    std::int64_t epoch = 0;
    std::int64_t revision = 0;
    std::string ciphertext;
    // The digest of the proof, so a presented proof has to be hashed before it is compared.
    std::string recoveryProof;
    std::string recoveryEnvelope;
};

// A device admitted to a vault. Its access key digest is left out on purpose: authenticated reads
// that column itself and does not pass it on.
struct Member {
    std::string deviceID;
    std::string publicKey;
    std::string account;
    std::string role;
    // Absent for a device that recover admitted and no rotation has reached yet.
    std::optional<std::string> envelope;
    std::int64_t envelopeEpoch = 0;
};

struct Invite {
    std::string inviteID;
    std::string account;
    std::string role;
    std::int64_t expiresAt = 0;
    // "open", "approved" or "cancelled".
    std::string state;
    // Set by the first claim while the state still reads "open", so this field and not the state
    // tells whether a device is waiting for approval.
    std::optional<std::string> claimDeviceID;
    std::string claimPublicKey;
    // The digest of the claiming device's access key, kept here until approve copies it to the
    // device's row.
    std::string claimAccessKey;
};

std::optional<Vault> readVault(Transaction& transaction, const std::string& id)
{
    auto read = transaction.prepare("SELECT epoch, revision, ciphertext, recovery_proof,"
                                    " recovery_envelope FROM managed_vaults WHERE id = ?");
    if (!read.bind(1, id).step()) {
        return std::nullopt;
    }
    // Columns count from 0 and bound parameters from 1. The columns stand in the order of the
    // struct's fields, so a change to the SELECT has to be followed here.
    return Vault { read.number(0), read.number(1), read.text(2), read.text(3), read.text(4) };
}

// memberFrom reads these by position, and authenticated appends access_key as column 6. A column
// added or moved here shifts both.
constexpr const char* memberColumns
    = "device_id, public_key, account, role, envelope, envelope_epoch";

Member memberFrom(const ServiceState::Statement& row)
{
    Member member { row.text(0), row.text(1), row.text(2), row.text(3), std::nullopt,
        row.number(5) };
    // NULL has to stay an absent envelope, since an empty text would be sent to the device as if
    // it were one.
    if (!row.isNull(4)) {
        member.envelope = row.text(4);
    }
    return member;
}

std::vector<Member> members(Transaction& transaction, const std::string& vault)
{
    // The row order is the order of admission, so the access list stays stable between calls.
    auto read = transaction.prepare((std::string("SELECT ") + memberColumns
        + " FROM managed_devices WHERE vault = ? ORDER BY rowid")
                                        .c_str());
    read.bind(1, vault);
    std::vector<Member> found;
    while (read.step()) {
        found.push_back(memberFrom(read));
    }
    return found;
}

// The caller's device in the vault, when its access key and account are the ones it was admitted
// with.
std::optional<Member> authenticated(
    Transaction& transaction, const std::string& vault, const Caller& caller)
{
    // The row is found by device id alone; the key and the account are compared afterwards.
    auto read = transaction.prepare((std::string("SELECT ") + memberColumns
        + ", access_key FROM managed_devices WHERE vault = ? AND device_id = ?")
                                        .c_str());
    if (!read.bind(1, vault).bind(2, caller.deviceID).step()) {
        return std::nullopt;
    }
    // Column 6 is the stored digest, so the presented key is hashed first. The constant-time
    // comparison does not show by its duration how much matched. The right key under another
    // account's bearer token is refused too.
    if (!equalInConstantTime(read.text(6), sha256(caller.accessKey))
        || read.text(2) != caller.account) {
        return std::nullopt;
    }
    return memberFrom(read);
}

// The vault when the caller is one of its owner's devices; otherwise the refusal to answer: an
// unknown vault or caller as unknown, any other member OWNER_ONLY.
std::variant<Vault, Answer> ownedVault(
    Transaction& transaction, const std::string& vault, const Caller& caller)
{
    // Not const, so that the vault with its ciphertext can be moved into the result below instead
    // of copied.
    auto stored = readVault(transaction, vault);
    // A missing vault and a caller who is not admitted both end without a member, and so share one
    // answer.
    const auto member = stored ? authenticated(transaction, vault, caller) : std::nullopt;
    if (!member) {
        return unknownVault();
    }
    // This can be told apart from an unknown vault only by a caller who has already proved to be a
    // member.
    if (member->role != "owner") {
        return refused(403, "OWNER_ONLY");
    }
    return std::move(*stored);
}

// Asks only whether the device id is taken in this vault, without checking a key or account. It
// guards insertions and does not authenticate.
bool isMember(Transaction& transaction, const std::string& vault, const std::string& deviceID)
{
    auto read
        = transaction.prepare("SELECT 1 FROM managed_devices WHERE vault = ? AND device_id = ?");
    return read.bind(1, vault).bind(2, deviceID).step();
}

// inviteFrom reads these by position, the claim's device id being column 5.
constexpr const char* inviteColumns = "invite_id, account, role, expires_at, state,"
                                      " claim_device_id, claim_public_key, claim_access_key";

Invite inviteFrom(const ServiceState::Statement& row)
{
    Invite invite { row.text(0), row.text(1), row.text(2), row.number(3), row.text(4), std::nullopt,
        row.text(6), row.text(7) };
    // Keeps "not claimed yet" apart from a claim; the other two claim fields mean something only
    // when this one is set.
    if (!row.isNull(5)) {
        invite.claimDeviceID = row.text(5);
    }
    return invite;
}

// By its id, or by the digest of its token.
std::optional<Invite> readInvite(
    Transaction& transaction, const std::string& vault, const std::string& inviteID)
{
    // Invitations in any state are returned, expired ones too, so the callers test state and
    // expiry themselves.
    auto read = transaction.prepare((std::string("SELECT ") + inviteColumns
        + " FROM managed_invites WHERE vault = ? AND invite_id = ?")
                                        .c_str());
    if (!read.bind(1, vault).bind(2, inviteID).step()) {
        return std::nullopt;
    }
    return inviteFrom(read);
}

std::optional<Invite> inviteOfToken(
    Transaction& transaction, const std::string& vault, const std::string& token)
{
    auto read = transaction.prepare((std::string("SELECT ") + inviteColumns
        + " FROM managed_invites WHERE vault = ? AND token = ?")
                                        .c_str());
    // Only the digest is stored, so the token is hashed before the search. Approved and cancelled
    // invitations are found as well.
    if (!read.bind(1, vault).bindBlob(2, sha256(token)).step()) {
        return std::nullopt;
    }
    return inviteFrom(read);
}

nlohmann::json revisionBody(const Vault& vault, const std::string& role,
    const std::optional<std::string>& deviceEnvelope, bool withRecoveryEnvelope)
{
    // The two envelopes below are left out entirely when they do not apply, rather than sent as
    // null.
    nlohmann::json body = { { "epoch", vault.epoch }, { "revision", vault.revision },
        { "ciphertext", base64(vault.ciphertext) }, { "role", role } };
    if (deviceEnvelope) {
        body["device_envelope"] = base64(*deviceEnvelope);
    }
    if (withRecoveryEnvelope) {
        body["recovery_envelope"] = base64(vault.recoveryEnvelope);
    }
    return body;
}

// The envelope a member holds for the current epoch, if any.
std::optional<std::string> currentEnvelope(const Member& member, const Vault& vault)
{
    // An envelope sealed for epoch 1 is withheld once the vault is at epoch 2, because the key in
    // it no longer opens the current snapshot.
    return member.envelopeEpoch == vault.epoch ? member.envelope : std::nullopt;
}

std::string memberRole(const std::string& invitationRole)
{
    // An "owner_device" invitation admits the device as "owner", the role that ownedVault asks
    // for. "editor" and "reader" are stored as they are.
    return invitationRole == "owner_device" ? "owner" : invitationRole;
}

} // namespace

// Both references are kept, so the state and the clock must outlive this object. The tables are
// created here, before any operation can use them.
ManagedVaults::ManagedVaults(ServiceState& state, const ServiceClock& clock)
    : m_state(state)
    , m_clock(clock)
{
    m_state.createTables(schema);
}

Answer ManagedVaults::create(
    const Caller& caller, const std::string& vault, const Creation& creation)
{
    return m_state.transaction([&](Transaction& transaction) {
        // The test runs in the same transaction as the insertions, so an existing vault is never
        // overwritten.
        if (readVault(transaction, vault)) {
            return refused(409, "VAULT_EXISTS");
        }
        // A vault starts at epoch 1 and revision 1, and its first write must name these numbers.
        transaction
            .prepare("INSERT INTO managed_vaults(id, owner, epoch, revision, ciphertext,"
                     " recovery_proof, recovery_envelope) VALUES(?, ?, 1, 1, ?, ?, ?)")
            .bind(1, vault)
            .bind(2, caller.account)
            .bindBlob(3, creation.ciphertext)
            .bindBlob(4, sha256(creation.recoveryProof))
            .bindBlob(5, creation.recoveryEnvelope)
            .step();
        // The creating device becomes the first owner. Its envelope carries epoch 1 like the
        // vault, so a fetch right after the creation returns it. One transaction covers both rows,
        // because a vault without an owner device could not be managed.
        transaction
            .prepare("INSERT INTO managed_devices(vault, device_id, public_key, access_key,"
                     " account, role, envelope, envelope_epoch) VALUES(?, ?, ?, ?, ?, 'owner',"
                     " ?, 1)")
            .bind(1, vault)
            .bind(2, caller.deviceID)
            .bindBlob(3, creation.publicKey)
            .bindBlob(4, sha256(caller.accessKey))
            .bind(5, caller.account)
            .bindBlob(6, creation.deviceEnvelope)
            .step();
        return done(201);
    });
}

Answer ManagedVaults::fetch(const Caller& caller, const std::string& vault)
{
    return m_state.transaction([&](Transaction& transaction) {
        const auto stored = readVault(transaction, vault);
        const auto member = stored ? authenticated(transaction, vault, caller) : std::nullopt;
        if (!member) {
            return unknownVault();
        }
        // Every member gets the snapshot and its own envelope if that is current; only owner
        // devices also get the recovery envelope.
        return Answer { 200,
            revisionBody(
                *stored, member->role, currentEnvelope(*member, *stored), member->role == "owner"),
            {} };
    });
}

Answer ManagedVaults::write(const Caller& caller, const std::string& vault, std::uint64_t revision,
    std::uint64_t epoch, const std::string& ciphertext)
{
    return m_state.transaction([&](Transaction& transaction) {
        const auto stored = readVault(transaction, vault);
        const auto member = stored ? authenticated(transaction, vault, caller) : std::nullopt;
        if (!member) {
            return unknownVault();
        }
        // Editors and owners may write; the role is tested before the revision, so a reader gets
        // the same refusal whatever numbers it sends.
        if (member->role == "reader") {
            return refused(403, "READ_ONLY");
        }
        // The client names the revision it started from. If 7 is stored, the first write naming 7
        // makes it 8, and a second one naming 7 is refused instead of overwriting it. Stored
        // numbers start at 1 and only grow, so the casts change nothing.
        if (revision != static_cast<std::uint64_t>(stored->revision)
            || epoch != static_cast<std::uint64_t>(stored->epoch)
            || stored->revision >= maximumRevision) {
            return refused(409, "REVISION_CONFLICT");
        }
        // The epoch stays as it is: a write replaces the snapshot under the same key, and only
        // revoke changes the key.
        transaction.prepare("UPDATE managed_vaults SET revision = ?, ciphertext = ? WHERE id = ?")
            .bind(1, stored->revision + 1)
            .bindBlob(2, ciphertext)
            .bind(3, vault)
            .step();
        return done(204);
    });
}

// The caller need not be a member, since the recovery proof stands in for membership. A device
// already admitted in another role becomes an owner device too.
Answer ManagedVaults::recover(const Caller& caller, const std::string& vault,
    const std::string& proof, const std::string& publicKey)
{
    return m_state.transaction([&](Transaction& transaction) {
        const auto stored = readVault(transaction, vault);
        if (!stored) {
            return unknownVault();
        }
        // The stored side is a digest, so the proof is hashed first. After a rotation only the
        // proof that came with it matches.
        if (!equalInConstantTime(stored->recoveryProof, sha256(proof))) {
            return refused(403, "RECOVERY_REFUSED");
        }
        // The proof admits this device as an owner device of the bearer's account. It gets no
        // envelope now: it opens the vault key from the recovery envelope, and the next rotation
        // seals the new key to it like to every other member.
        transaction
            .prepare(
                "INSERT INTO managed_devices(vault, device_id, public_key, access_key,"
                " account, role) VALUES(?, ?, ?, ?, ?, 'owner')"
                " ON CONFLICT(vault, device_id) DO UPDATE SET public_key = excluded.public_key,"
                " access_key = excluded.access_key, account = excluded.account,"
                " role = 'owner'")
            .bind(1, vault)
            .bind(2, caller.deviceID)
            .bindBlob(3, publicKey)
            .bindBlob(4, sha256(caller.accessKey))
            .bind(5, caller.account)
            .step();
        // The row is read again because the upsert leaves the envelope columns alone. A device
        // that was already a member keeps its envelope and gets it back here, while a new one has
        // none.
        const auto member = authenticated(transaction, vault, caller);
        // The vault's own row was not changed, so the copy read at the start is still right. The
        // recovery envelope is always included, as a new device has no other way to the key.
        return Answer { 200,
            revisionBody(
                *stored, "owner", member ? currentEnvelope(*member, *stored) : std::nullopt, true),
            {} };
    });
}

Answer ManagedVaults::access(const Caller& caller, const std::string& vault)
{
    return m_state.transaction([&](Transaction& transaction) {
        auto owned = ownedVault(transaction, vault, caller);
        // get_if gives null when the variant holds a vault, so the std::get below cannot throw.
        if (const auto* refusal = std::get_if<Answer>(&owned)) {
            return *refusal;
        }
        const Vault& stored = std::get<Vault>(owned);
        nlohmann::json devices = nlohmann::json::array();
        for (const Member& device : members(transaction, vault)) {
            devices.push_back(
                { { "device_id", device.deviceID }, { "public_key", base64(device.publicKey) },
                    { "account", device.account }, { "role", device.role } });
        }
        nlohmann::json invites = nlohmann::json::array();
        auto read = transaction.prepare((std::string("SELECT ") + inviteColumns
            + " FROM managed_invites WHERE vault = ? AND state = 'open' AND expires_at > ?"
              " ORDER BY rowid")
                                            .c_str());
        // An invitation that expires exactly now is left out, which agrees with claim and approve:
        // both refuse when expiresAt is not later than now.
        read.bind(1, vault).bind(2, m_clock.now());
        while (read.step()) {
            const Invite invite = inviteFrom(read);
            nlohmann::json entry = { { "invite_id", invite.inviteID },
                { "account", invite.account }, { "role", invite.role },
                { "expires_at", invite.expiresAt }, { "claim", nullptr } };
            // The owner is shown the device id and key of the claim, the same two values that
            // approve later compares. Until a device has claimed, "claim" is null.
            if (invite.claimDeviceID) {
                entry["claim"] = { { "device_id", *invite.claimDeviceID },
                    { "public_key", base64(invite.claimPublicKey) } };
            }
            invites.push_back(std::move(entry));
        }
        return Answer { 200,
            { { "epoch", stored.epoch }, { "revision", stored.revision },
                { "devices", std::move(devices) }, { "invites", std::move(invites) } },
            {} };
    });
}

// The caller is not a member yet. Holding the token and signing in as the invited account only
// files a request; an owner admits the device through approve.
Answer ManagedVaults::claim(const Caller& caller, const std::string& vault,
    const std::string& token, const std::string& publicKey)
{
    return m_state.transaction([&](Transaction& transaction) {
        if (!readVault(transaction, vault)) {
            return unknownVault();
        }
        const auto invite = inviteOfToken(transaction, vault, token);
        // An unknown token, a cancelled invitation and an invitation for another account share one
        // answer, so the caller cannot tell which it was.
        if (!invite || invite->state == "cancelled" || invite->account != caller.account) {
            return refused(403, "INVITE_UNAVAILABLE");
        }
        // A claim whose reply was lost comes again with the same key: it must not read as
        // refused, also once the owner has approved it.
        if (invite->state == "approved" || invite->claimDeviceID) {
            // This stands before the expiry and membership tests. After approval the device is a
            // member, and a repeated claim would otherwise answer ALREADY_MEMBER. A different key
            // cannot take over an invitation that is already claimed.
            return invite->claimPublicKey == publicKey ? done(202) : refused(409, "INVITE_CLAIMED");
        }
        if (invite->expiresAt <= m_clock.now()) {
            return refused(403, "INVITE_EXPIRED");
        }
        // An admitted device must not ask again under the same id, because the insertion in
        // approve would collide with its row.
        if (isMember(transaction, vault, caller.deviceID)) {
            return refused(409, "ALREADY_MEMBER");
        }
        // The state stays "open" and no device row is written. The access key is filed as a
        // digest, in the form approve needs for the device's row.
        transaction
            .prepare("UPDATE managed_invites SET claim_device_id = ?, claim_public_key = ?,"
                     " claim_access_key = ? WHERE vault = ? AND invite_id = ?")
            .bind(1, caller.deviceID)
            .bindBlob(2, publicKey)
            .bindBlob(3, sha256(caller.accessKey))
            .bind(4, vault)
            .bind(5, invite->inviteID)
            .step();
        return done(202);
    });
}

Answer ManagedVaults::invite(const Caller& caller, const std::string& vault,
    const std::string& token, const std::string& account, const std::string& role)
{
    return m_state.transaction([&](Transaction& transaction) {
        auto owned = ownedVault(transaction, vault, caller);
        if (const auto* refusal = std::get_if<Answer>(&owned)) {
            return *refusal;
        }
        // Another device of one's own account, or another person.
        if ((role == "owner_device") != (account == caller.account)) {
            // "owner_device" must name the caller's own account; "editor" and "reader" must name a
            // different one. The other two combinations are refused.
            return refused(400, "INVALID_RECIPIENT");
        }
        // A token stays taken in this vault even after its invitation was cancelled, approved or
        // has expired. claim looks invitations up by token alone and needs the match to be unique.
        if (inviteOfToken(transaction, vault, token)) {
            return refused(409, "TOKEN_IN_USE");
        }
        // The id is made here and not returned, so the owner learns it from access. The claim
        // columns are not named and stay NULL, which marks the invitation as unclaimed.
        transaction
            .prepare("INSERT INTO managed_invites(vault, invite_id, token, account, role,"
                     " expires_at, state) VALUES(?, ?, ?, ?, ?, ?, 'open')")
            .bind(1, vault)
            .bind(2, randomToken(18))
            .bindBlob(3, sha256(token))
            .bind(4, account)
            .bind(5, role)
            .bind(6, m_clock.now() + invitationLifetime)
            .step();
        return done(204);
    });
}

Answer ManagedVaults::approve(
    const Caller& caller, const std::string& vault, const Approval& approval)
{
    return m_state.transaction([&](Transaction& transaction) {
        auto owned = ownedVault(transaction, vault, caller);
        if (const auto* refusal = std::get_if<Answer>(&owned)) {
            return *refusal;
        }
        const Vault& stored = std::get<Vault>(owned);
        const auto invite = readInvite(transaction, vault, approval.inviteID);
        // A repeated approval ends here as well, because the first one has already moved the state
        // away from "open".
        if (!invite || invite->state != "open" || invite->expiresAt <= m_clock.now()) {
            return refused(409, "INVITE_UNAVAILABLE");
        }
        // The owner sealed the envelope to one particular key. An invitation nobody has claimed,
        // or a claim with another device or key, must not be admitted on that approval.
        if (!invite->claimDeviceID || *invite->claimDeviceID != approval.deviceID
            || invite->claimPublicKey != approval.publicKey) {
            return refused(409, "CLAIM_MISMATCH");
        }
        // An envelope of an older epoch would hand the device a key no longer in use.
        if (approval.epoch != static_cast<std::uint64_t>(stored.epoch)) {
            return refused(409, "EPOCH_CONFLICT");
        }
        // The device may have become a member after its claim, for instance through recover.
        // Inserting it again would break the primary key.
        if (isMember(transaction, vault, approval.deviceID)) {
            return refused(409, "ALREADY_MEMBER");
        }
        // The access key digest comes from the claim and the account from the invitation, not from
        // the approving caller. This is what authenticated will later compare with the new
        // device's own headers and bearer.
        transaction
            .prepare("INSERT INTO managed_devices(vault, device_id, public_key, access_key,"
                     " account, role, envelope, envelope_epoch) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, vault)
            .bind(2, approval.deviceID)
            .bindBlob(3, approval.publicKey)
            .bindBlob(4, invite->claimAccessKey)
            .bind(5, invite->account)
            .bind(6, memberRole(invite->role))
            .bindBlob(7, approval.deviceEnvelope)
            .bind(8, stored.epoch)
            .step();
        // This belongs to the same transaction as the insertion, so the device is not admitted
        // while its invitation still reads as open.
        transaction
            .prepare("UPDATE managed_invites SET state = 'approved' WHERE vault = ?"
                     " AND invite_id = ?")
            .bind(1, vault)
            .bind(2, invite->inviteID)
            .step();
        return done(204);
    });
}

Answer ManagedVaults::cancelInvite(
    const Caller& caller, const std::string& vault, const std::string& inviteID)
{
    return m_state.transaction([&](Transaction& transaction) {
        auto owned = ownedVault(transaction, vault, caller);
        if (const auto* refusal = std::get_if<Answer>(&owned)) {
            return *refusal;
        }
        const auto invite = readInvite(transaction, vault, inviteID);
        // Expiry is not tested, so an expired invitation can still be cancelled, and so can one
        // that is claimed but not approved. An approved one cannot: its device has to be removed
        // through revoke.
        if (!invite || invite->state != "open") {
            return refused(409, "INVITE_UNAVAILABLE");
        }
        transaction
            .prepare("UPDATE managed_invites SET state = 'cancelled' WHERE vault = ?"
                     " AND invite_id = ?")
            .bind(1, vault)
            .bind(2, inviteID)
            .step();
        return done(204);
    });
}

// Removes a device or a whole account and moves the vault to a new key in one transaction. All the
// tests come before the first change, so a refusal leaves the tables as they were.
Answer ManagedVaults::revoke(
    const Caller& caller, const std::string& vault, const Rotation& rotation)
{
    return m_state.transaction([&](Transaction& transaction) {
        auto owned = ownedVault(transaction, vault, caller);
        if (const auto* refusal = std::get_if<Answer>(&owned)) {
            return *refusal;
        }
        const Vault& stored = std::get<Vault>(owned);
        // The new ciphertext replaces the stored one, so it must be built from the latest
        // revision; otherwise a write made in between would be lost.
        if (rotation.revision != static_cast<std::uint64_t>(stored.revision)
            || rotation.epoch != static_cast<std::uint64_t>(stored.epoch)
            || stored.revision >= maximumRevision) {
            return refused(409, "REVISION_CONFLICT");
        }
        std::vector<std::string> removed;
        std::set<std::string> remaining;
        // Kind "account" can match several devices and "device" at most one. Every member lands in
        // exactly one of the two lists.
        for (const Member& device : members(transaction, vault)) {
            const bool target = rotation.kind == "account" ? device.account == rotation.target
                                                           : device.deviceID == rotation.target;
            if (target) {
                removed.push_back(device.deviceID);
            } else {
                remaining.insert(device.deviceID);
            }
        }
        // Refused when nothing matched, and also when the caller's own device would go. An owner
        // therefore cannot remove the device in use, nor the account it belongs to.
        if (removed.empty() || !remaining.contains(caller.deviceID)) {
            return refused(409, "NOTHING_TO_REVOKE");
        }
        // Every device that stays gets the new key, and no other: an approval that raced this
        // rotation must not leave a member without it.
        std::set<std::string> sealedTo;
        for (const auto& entry : rotation.deviceEnvelopes) {
            sealedTo.insert(entry.first);
        }
        // With a phone, a laptop and a tablet admitted and the tablet revoked, the envelopes must
        // name exactly the phone and the laptop. The revision test cannot notice a device approved
        // meanwhile, since approve changes neither revision nor epoch.
        if (sealedTo != remaining) {
            return refused(409, "MEMBERS_CHANGED");
        }
        for (const std::string& deviceID : removed) {
            transaction.prepare("DELETE FROM managed_devices WHERE vault = ? AND device_id = ?")
                .bind(1, vault)
                .bind(2, deviceID)
                .step();
        }
        const std::int64_t epoch = stored.epoch + 1;
        // The sets were equal, so this reaches every remaining device. One that came in through
        // recover gets its first envelope here.
        for (const auto& [deviceID, envelope] : rotation.deviceEnvelopes) {
            transaction
                .prepare("UPDATE managed_devices SET envelope = ?, envelope_epoch = ?"
                         " WHERE vault = ? AND device_id = ?")
                .bindBlob(1, envelope)
                .bind(2, epoch)
                .bind(3, vault)
                .bind(4, deviceID)
                .step();
        }
        // The revision rises along with the epoch, so a write prepared before the rotation
        // conflicts. For a vault at epoch 2 and revision 9 the result is epoch 3 and revision 10.
        // The recovery proof and envelope are replaced together, and the earlier proof stops
        // working.
        transaction
            .prepare("UPDATE managed_vaults SET epoch = ?, revision = ?, ciphertext = ?,"
                     " recovery_proof = ?, recovery_envelope = ? WHERE id = ?")
            .bind(1, epoch)
            .bind(2, stored.revision + 1)
            .bindBlob(3, rotation.ciphertext)
            .bindBlob(4, sha256(rotation.recoveryProof))
            .bindBlob(5, rotation.recoveryEnvelope)
            .bind(6, vault)
            .step();
        return done(204);
    });
}

} // namespace testservice
