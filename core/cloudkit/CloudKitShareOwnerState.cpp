// The owner share state: sealing, opening, the check against the signed manifest, the members
// list and JSON.
#include "cloudkit/CloudKitShareOwnerState.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cloudkit/CloudKitLabels.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "crypto/Ed25519.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t keySize = 32;
// Sealing here and opening in CloudKitShareManifest::key must name the same purpose, so a change
// has to be made in both places.
constexpr auto grantPurpose = ManagedDevice::KeyPurpose::cloudKitShareDevice;

// The keys stood in the tree as Base64 text in ordinary strings: wiped before they are freed.
// Only the top level holds keys; the manifest below it is public.
void wipeTexts(nlohmann::json& json)
{
    if (!json.is_object()) {
        return;
    }
    for (auto& member : json) {
        if (member.is_string()) {
            // The reference reaches the tree's own string. Taking the text by value would wipe a
            // copy and leave the key in the tree.
            auto& text = member.get_ref<std::string&>();
            wipeMemory(text.data(), text.size());
        }
    }
}

// Wipes the tree's texts however the scope is left.
class TreeWiper {
public:
    // The wiper keeps a reference, so it must be declared after its tree: locals are destroyed in
    // reverse order, and the wipe has to run while the tree still exists.
    explicit TreeWiper(nlohmann::json& json)
        : m_json(json)
    {
    }
    ~TreeWiper() { wipeTexts(m_json); }
    // A copy going out of scope early would wipe the texts while the tree is still in use.
    TreeWiper(const TreeWiper&) = delete;
    TreeWiper& operator=(const TreeWiper&) = delete;

private:
    nlohmann::json& m_json;
};

// The pointer leads into the manifest's own vector and holds until that vector changes; it is null
// when the device has no grant.
const CloudKitShareGrant* grantOf(const CloudKitShareManifest& manifest, std::string_view deviceID)
{
    const auto found = std::find_if(manifest.grants.begin(), manifest.grants.end(),
        [&](const CloudKitShareGrant& grant) { return grant.deviceID == deviceID; });
    return found == manifest.grants.end() ? nullptr : &*found;
}

} // namespace

bool CloudKitShareMember::operator==(const CloudKitShareMember& other) const
{
    return UnicodeText::canonicallyEqual(iCloudAccount, other.iCloudAccount)
        && UnicodeText::canonicallyEqual(appAccount, other.appAccount) && role == other.role;
}

nlohmann::json CloudKitShareMember::toJson() const
{
    return {
        { "iCloudAccount", iCloudAccount },
        { "appAccount", appAccount },
        { "role", std::string(rawValue(role)) },
    };
}

CloudKitShareMember CloudKitShareMember::fromJson(const nlohmann::json& json)
{
    return {
        .iCloudAccount = Json::requiredText(json, "iCloudAccount"),
        .appAccount = Json::requiredText(json, "appAccount"),
        .role = managedVaultRoleFromJson(Json::requiredField(json, "role")),
    };
}

nlohmann::json CloudKitShareReceipt::toJson() const
{
    return {
        { "requestID", Base64::encode(requestID) },
        { "createdAt", createdAt },
    };
}

CloudKitShareReceipt CloudKitShareReceipt::fromJson(const nlohmann::json& json)
{
    return {
        .requestID = Json::requiredBytes(json, "requestID"),
        .createdAt = Json::requiredInt64(json, "createdAt"),
    };
}

bool CanonicalTextOrder::operator()(const std::string& a, const std::string& b) const
{
    // Texts for which neither is less are one map key, so an account written with a precomposed
    // letter finds the entry stored with the letter and a combining accent.
    return UnicodeText::compareCanonical(a, b) < 0;
}

Bytes CloudKitShareOwnerState::seal(ByteView seed) const
{
    nlohmann::json tree = toJson();
    const TreeWiper wiper(tree);
    const SecureString json = Json::writeSecure(tree);
    // Key and context both come from the manifest's own vault id, so open() has to be given that
    // same id to get the state back.
    return VaultCipher::seal(
        viewOf(json), deriveOwnerKey(seed, manifest.vaultID), ownerContext(manifest.vaultID));
}

CloudKitShareOwnerState CloudKitShareOwnerState::open(
    ByteView sealedState, ByteView seed, std::string_view vaultID)
{
    const VaultError invalid(VaultError::Case::invalidVault);
    if (sealedState.size() < minimumSealedSize || sealedState.size() > maximumSealedSize) {
        throw invalid;
    }
    const Bytes plaintext
        = VaultCipher::open(sealedState, deriveOwnerKey(seed, vaultID), ownerContext(vaultID));
    nlohmann::json tree = Json::parse(textOf(plaintext));
    const TreeWiper wiper(tree);
    CloudKitShareOwnerState state;
    // Errors of the JSON library raised while reading members are turned into JsonDecodeError, so
    // callers need not know the library's exceptions.
    try {
        state = fromJson(tree);
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError();
    }
    // fromJson checks the shape alone. Counter ranges, the grants, the vault id and the key
    // lengths are settled here, before a caller can sign or seal with the state.
    state.manifest.validate(vaultID);
    if (state.key.size() != keySize || state.signingKey.size() != keySize) {
        throw invalid;
    }
    return state;
}

void CloudKitShareOwnerState::verify(
    const SignedCloudKitShareManifest& signedManifest, std::string_view vaultID) const
{
    // The public key is derived from the private key in this state, so a manifest signed by
    // another key does not pass, whatever it contains.
    const Bytes publicKey = Ed25519::publicKey(signingKey);
    const CloudKitShareManifest verified = signedManifest.verify(publicKey, vaultID, 0);
    // The generation is compared before the contents. After a concurrent commit the grants usually
    // differ as well, and comparing them first would report a damaged vault instead of a conflict.
    if (verified.generation != manifest.generation) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    if (verified.vaultID != manifest.vaultID || verified.epoch != manifest.epoch
        || verified.grants != manifest.grants) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

std::vector<CloudKitShareMember> CloudKitShareOwnerState::approvedMembers() const
{
    std::vector<CloudKitShareMember> list;
    if (members) {
        list.reserve(members->size());
        for (const auto& [iCloudAccount, member] : *members) {
            list.push_back(member);
        }
    }
    // The map yields members in order of iCloud account, and the stable sort keeps that order
    // among members who share an app account.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return UnicodeText::compareCanonical(a.appAccount, b.appAccount) < 0;
    });
    return list;
}

CloudKitShareOwnerState CloudKitShareOwnerState::approving(
    const CloudKitShareRequest& request, ManagedVaultRole role, RequestWindow::TimePoint now) const
{
    // Validity and age are settled before any lookup, so a repeat of an already approved request
    // also has to be within the age window.
    request.validate();
    RequestWindow::check(request.createdAt, now);
    const Bytes id = request.id();
    const CloudKitShareMember* member = nullptr;
    if (members) {
        const auto found = members->find(request.iCloudAccount);
        member = found == members->end() ? nullptr : &found->second;
    }
    const std::string deviceID = ManagedDevice::deviceID(request.publicKey);
    const bool sameMember = member != nullptr
        && UnicodeText::canonicallyEqual(member->appAccount, request.appAccount)
        && member->role == role;

    // Old receipts are dropped from this working copy, which replaces the stored list only when a
    // new state is built at the end. The list is thus pruned by approvals and by nothing else.
    std::vector<CloudKitShareReceipt> kept;
    if (receipts) {
        std::copy_if(receipts->begin(), receipts->end(), std::back_inserter(kept),
            [&](const auto& receipt) { return RequestWindow::isRecent(receipt.createdAt, now); });
    }
    const bool used = std::any_of(
        kept.begin(), kept.end(), [&](const auto& receipt) { return receipt.requestID == id; });
    // A used request succeeds again only while the device's grant still carries its id. Revoking
    // removes the grant but leaves the receipts, so a revoked person cannot come back with the old
    // request as long as its receipt is kept. A request replaced by a newer one from the same
    // device fails here too.
    if (used) {
        const CloudKitShareGrant* grant = grantOf(manifest, deviceID);
        if (sameMember && grant != nullptr && grant->requestID == id) {
            return *this;
        }
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    // A member's role or app account changes only by revoking and approving again.
    if ((member != nullptr && !sameMember) || kept.size() > maximumRecentReceipts) {
        // The count is taken before the new receipt is added: 255 kept receipts pass and become
        // 256, while 256 are refused until some grow old.
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }

    const std::optional<std::string> appAccount = request.appAccount;
    const std::optional<std::string> iCloudAccount = request.iCloudAccount;
    const Bytes identity = CloudKitShareGrant::identityDigest(appAccount, iCloudAccount);
    const CloudKitShareGrant* granted = grantOf(manifest, deviceID);
    CloudKitShareOwnerState next;
    // A new request from a device that already holds a matching grant keeps its envelope, since
    // the share key is unchanged; the generation and the request id are what change in the
    // manifest. This case must be caught here because authorizing() refuses a device id that is
    // already listed.
    if (member != nullptr && granted != nullptr && granted->identity == identity
        && granted->role == role) {
        if (manifest.generation >= CloudKitShareManifest::maximumCounter) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        next = *this;
        ++next.manifest.generation;
    } else {
        // authorizing() raises the generation itself, so both branches end exactly one higher. A
        // device granted under another identity also arrives here and is refused there.
        next = authorizing(request.publicKey, appAccount, iCloudAccount, role);
    }

    // The grant is looked up again in the new state: the earlier pointer leads into this state's
    // grants, and a fresh grant has only now been added, without a request id.
    const auto grant = std::find_if(next.manifest.grants.begin(), next.manifest.grants.end(),
        [&](const CloudKitShareGrant& candidate) { return candidate.deviceID == deviceID; });
    if (grant == next.manifest.grants.end()) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    grant->requestID = id;
    if (!next.members) {
        next.members.emplace();
    }
    // An existing entry keeps its key as first spelled, while its value takes the spelling of this
    // request.
    next.members->insert_or_assign(request.iCloudAccount,
        CloudKitShareMember { request.iCloudAccount, request.appAccount, role });
    kept.push_back({ id, request.createdAt });
    next.receipts = std::move(kept);
    return next;
}

// Builds a state with one more grant of the current key. It touches neither members nor receipts,
// which approving() fills in, and the epoch stays because nobody loses access.
CloudKitShareOwnerState CloudKitShareOwnerState::authorizing(ByteView publicKey,
    const std::optional<std::string>& uid, const std::optional<std::string>& providerAccountID,
    ManagedVaultRole role) const
{
    const VaultError denied(VaultError::Case::deviceAccessDenied);
    const Bytes identity = CloudKitShareGrant::identityDigest(uid, providerAccountID);
    const std::string deviceID = ManagedDevice::deviceID(publicKey);
    // With 63 grants one more still fits and gives the valid maximum of 64. At the highest
    // generation the increment below would produce a manifest that validate() refuses.
    if (role == ManagedVaultRole::owner
        || manifest.grants.size() >= CloudKitShareManifest::maximumGrants
        || manifest.generation >= CloudKitShareManifest::maximumCounter) {
        throw denied;
    }
    // All of a person's devices have one role.
    const bool conflicting = std::any_of(
        manifest.grants.begin(), manifest.grants.end(), [&](const CloudKitShareGrant& grant) {
            // A device id may appear once, whoever holds it. The second test stops, for example, a
            // person whose first device is a reader from adding another device with a different
            // role.
            return grant.deviceID == deviceID || (grant.identity == identity && grant.role != role);
        });
    if (conflicting) {
        throw denied;
    }
    CloudKitShareGrant grant {
        .identity = identity,
        .deviceID = deviceID,
        .publicKey = bytesOf(publicKey),
        .role = role,
        .envelope = ManagedDevice::seal(
            key, publicKey, deviceID, manifest.vaultID, manifest.epoch, grantPurpose),
        .requestID = std::nullopt,
    };
    CloudKitShareOwnerState next = *this;
    auto& grants = next.manifest.grants;
    grants.insert(grants.begin(), std::move(grant));
    // Ascending device ids let the repeat check in validate() finish in one pass. The whole list
    // is sorted because a state that was read may hold its grants in any order.
    std::stable_sort(grants.begin(), grants.end(),
        [](const auto& a, const auto& b) { return a.deviceID < b.deviceID; });
    ++next.manifest.generation;
    return next;
}

CloudKitShareOwnerState CloudKitShareOwnerState::revoking(std::string_view iCloudAccount) const
{
    if (!members) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    // The map's order is not transparent, so a lookup needs a std::string rather than a view.
    const auto member = members->find(std::string(iCloudAccount));
    if (member == members->end()) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    const Bytes identity = CloudKitShareGrant::identityDigest(
        member->second.appAccount, member->second.iCloudAccount);
    CloudKitShareOwnerState next = revoking(identity);
    // The iterator belongs to this state's map, so the copy's entry has to be erased by key.
    next.members->erase(member->first);
    return next;
}

CloudKitShareOwnerState CloudKitShareOwnerState::revoking(ByteView identity) const
{
    std::vector<CloudKitShareGrant> remaining;
    std::copy_if(manifest.grants.begin(), manifest.grants.end(), std::back_inserter(remaining),
        [&](const CloudKitShareGrant& grant) {
            // The four-iterator form also compares lengths, so a shorter identity does not match
            // as a prefix.
            return !std::equal(
                grant.identity.begin(), grant.identity.end(), identity.begin(), identity.end());
        });
    // An unchanged size means that no grant matched, and rotating the key would then shut nobody
    // out. The epoch needs no test of its own: in a valid manifest it is at most the generation,
    // so it is below the limit as well.
    if (remaining.size() == manifest.grants.size()
        || manifest.generation >= CloudKitShareManifest::maximumCounter) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    CloudKitShareOwnerState next = *this;
    // The new key and epoch must be in place before the loop seals with them. Epoch 2 with
    // generation 5 becomes epoch 3 with generation 6, which keeps the generation from falling
    // behind.
    next.key = VaultCipher::randomBytes(keySize);
    next.manifest.epoch = manifest.epoch + 1;
    next.manifest.generation = manifest.generation + 1;
    // The revoked devices keep what they read, but never receive the key of the new epoch.
    for (auto& grant : remaining) {
        // Only the envelope is replaced; identity, role and request id stay, so remaining
        // participants still find their grants by the same values.
        grant.envelope = ManagedDevice::seal(next.key, grant.publicKey, grant.deviceID,
            manifest.vaultID, next.manifest.epoch, grantPurpose);
    }
    next.manifest.grants = std::move(remaining);
    return next;
}

Bytes CloudKitShareOwnerState::deriveOwnerKey(ByteView seed, std::string_view vaultID)
{
    return VaultCipher::deriveKey(seed, viewOf(CloudKitLabels::shareSalt), ownerContext(vaultID));
}

Bytes CloudKitShareOwnerState::ownerContext(std::string_view vaultID)
{
    // The label, a bar and the vault id: for vault id "abc" the bytes end in "|abc". They enter
    // both the key derivation and the sealing, so changing this layout makes existing sealed
    // states unreadable.
    Bytes context = bytesOf(CloudKitLabels::ownerState);
    context.push_back('|');
    context.insert(context.end(), vaultID.begin(), vaultID.end());
    return context;
}

nlohmann::json CloudKitShareOwnerState::toJson() const
{
    // Assigned rather than listed, so that no copy of a key's text outlives the tree.
    nlohmann::json json = nlohmann::json::object();
    json["signingKey"] = Base64::encode(signingKey);
    json["key"] = Base64::encode(key);
    json["manifest"] = manifest.toJson();
    // An absent map or list is left out rather than written empty, because equality tells an
    // absent one from an empty one and the difference should survive a round trip.
    if (members) {
        auto map = nlohmann::json::object();
        for (const auto& [iCloudAccount, member] : *members) {
            map[iCloudAccount] = member.toJson();
        }
        json["members"] = std::move(map);
    }
    if (receipts) {
        auto list = nlohmann::json::array();
        for (const auto& receipt : *receipts) {
            list.push_back(receipt.toJson());
        }
        json["receipts"] = std::move(list);
    }
    return json;
}

CloudKitShareOwnerState CloudKitShareOwnerState::fromJson(const nlohmann::json& json)
{
    CloudKitShareOwnerState state {
        .signingKey = Json::requiredBytes(json, "signingKey"),
        .key = Json::requiredBytes(json, "key"),
        .manifest = CloudKitShareManifest::fromJson(Json::requiredField(json, "manifest")),
        .members = std::nullopt,
        .receipts = std::nullopt,
    };
    if (const auto* map = Json::field(json, "members")) {
        Members members;
        for (const auto& [iCloudAccount, member] : Json::object(*map).items()) {
            // JSON keys that differ in bytes but are canonically equivalent fall on one entry
            // here, and the one visited later wins.
            members.insert_or_assign(iCloudAccount, CloudKitShareMember::fromJson(member));
        }
        state.members = std::move(members);
    }
    if (const auto* list = Json::field(json, "receipts")) {
        std::vector<CloudKitShareReceipt> receipts;
        for (const auto& receipt : Json::array(*list)) {
            receipts.push_back(CloudKitShareReceipt::fromJson(receipt));
        }
        state.receipts = std::move(receipts);
    }
    return state;
}

} // namespace tallykeep
