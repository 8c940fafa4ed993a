// Valid vault records, folders and keychains for the store's tests.
#include "VaultFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "managed/ManagedKeyEncoding.h"
#include "json/Json.h"

namespace tallykeep::VaultFixtures {

namespace {

// Repeats one byte value, so fields filled with different values, such as filled(3) and filled(4),
// can be told apart when a test compares them.
Bytes filled(std::uint8_t value, std::size_t count = 32)
{
    return Bytes(count, value);
}

std::string managedKey(std::uint8_t value)
{
    return ManagedKeyEncoding::encode(filled(value));
}

// An entry with a fresh id and no link at all, in contrast to codeEntry, which carries both.
CodeEntry removalMarker()
{
    return { Uuid::random(), std::nullopt };
}

} // namespace

// The lambda picks the base before the other constructor runs. An empty TMPDIR counts as unset: an
// empty base would give a relative path and put the folder in the working directory.
TemporaryFolder::TemporaryFolder()
    : TemporaryFolder([] {
        const char* base = std::getenv("TMPDIR");
        return std::filesystem::path(base != nullptr && *base != '\0' ? base : "/tmp");
    }())
{
}

TemporaryFolder::TemporaryFolder(const std::filesystem::path& base)
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and after the call it holds the real name. The base folder must already exist.
    auto pattern = (base / "tallykeep-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TemporaryFolder::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory_iterator is unspecified, so only the sorted list can be compared
    // with an expected one. Subfolders are listed but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

CodeEntry codeEntry(std::size_t account)
{
    // The number goes into the issuer and the user: account 3 gives Issuer3 and user3. The setup
    // key is the same in each entry.
    const auto number = std::to_string(account);
    return { Uuid::random(),
        SecureString("otpauth://totp/Issuer" + number + ":user" + number
            + "@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Issuer" + number) };
}

LocalVault vaultWithCodes(std::size_t count)
{
    LocalVault vault;
    for (std::size_t account = 0; account < count; ++account) {
        vault.document.entries.push_back(codeEntry(account));
    }
    vault.document = vault.document.validated();
    return vault;
}

CodeEntry longCodeEntry(std::size_t account, std::size_t secretSize)
{
    // Integer division drops the remainder: a secretSize of 20 gives 20 / 8 * 8 = 16 letters, and
    // one below 8 gives an empty setup key.
    const auto number = std::to_string(account);
    const std::string uri = "otpauth://totp/Issuer" + number + ":user" + number
        + "?secret=" + std::string(secretSize / 8 * 8, 'A') + "&issuer=Issuer" + number;
    return { Uuid::random(), SecureString(uri.begin(), uri.end()) };
}

LocalVault vaultOfSize(std::size_t bytes)
{
    LocalVault vault = vaultWithCodes(1);
    vault.recoverySeed = Bytes(32, 1);
    // Set to an empty string, not left absent, so that the measured JSON already counts the
    // field's name and quotes. Each 'u' then adds exactly one byte: with a bare size of 400, a
    // request for 1000 bytes adds 600 letters. The subtraction is unsigned, so bytes must not be
    // below the bare size.
    vault.cloudUID = "";
    const auto bare = Json::write(vault.toJson()).size();
    vault.cloudUID = std::string(bytes - bare, 'u');
    return vault;
}

// Builds the list anew on each call with random entry ids, so records from two calls differ; keep
// one result when comparing.
std::vector<NamedVault> validVaults()
{
    std::vector<NamedVault> vaults;
    const auto add = [&vaults](std::string name, LocalVault vault) {
        vaults.push_back({ std::move(name), std::move(vault) });
    };

    add("onDevice", vaultWithCodes(1));

    // The stored destination is left at its default here, while the managed records below set it
    // explicitly.
    auto plain = vaultWithCodes(1);
    plain.recoverySeed = filled(1);
    plain.cloudUID = "uid";
    plain.lastRevision = 3;
    add("googleCloud", plain);

    auto iCloudOwner = vaultWithCodes(1);
    iCloudOwner.storedDestination = VaultDestination::cloudKit;
    iCloudOwner.recoverySeed = filled(1);
    iCloudOwner.cloudUID = "uid";
    iCloudOwner.providerAccountID = "_record";
    iCloudOwner.lastRevision = 2;
    add("cloudKit", iCloudOwner);

    // No lastRevision is set, which marks the state before a first write, and the document has no
    // entries.
    LocalVault managedNew;
    managedNew.storedDestination = VaultDestination::googleCloud;
    managedNew.recoverySeed = filled(1);
    managedNew.cloudUID = "uid";
    managedNew.managedCloud = ManagedCloudBinding { managedKey(2), filled(3), 1,
        ManagedVaultRole::owner, std::nullopt };
    add("managedOwnerNew", managedNew);

    // An editor has no recovery seed, unlike the two managed owner records.
    auto managedEditor = vaultWithCodes(1);
    managedEditor.storedDestination = VaultDestination::googleCloud;
    managedEditor.cloudUID = "uid";
    managedEditor.lastRevision = 5;
    managedEditor.managedCloud = ManagedCloudBinding { managedKey(2), filled(3), 5,
        ManagedVaultRole::editor, std::nullopt };
    add("managedEditor", managedEditor);

    auto rotating = vaultWithCodes(1);
    rotating.storedDestination = VaultDestination::googleCloud;
    rotating.recoverySeed = filled(1);
    rotating.cloudUID = "uid";
    rotating.lastRevision = 4;
    // The pending rotation carries the number after the binding's own, 4 after 3, and two byte
    // values that differ from the current one.
    rotating.managedCloud = ManagedCloudBinding { managedKey(2), filled(3), 3,
        ManagedVaultRole::owner, PendingManagedRotation { 4, filled(4), filled(5) } };
    add("managedRotation", rotating);

    auto participant = vaultWithCodes(1);
    participant.storedDestination = VaultDestination::cloudKit;
    participant.cloudUID = "uid";
    participant.providerAccountID = "_record";
    participant.lastRevision = 3;
    participant.sharedCloudKit = CloudKitSharedBinding { "vault-" + std::string(64, 'a'), "_owner",
        filled(6), 2, ManagedVaultRole::reader };
    add("participant", participant);

    // The account details sit inside the request, while the vault's own cloudUID and
    // providerAccountID stay unset.
    LocalVault shareRequest;
    shareRequest.document.entries.push_back(removalMarker());
    shareRequest.pendingCloudKitShare
        = CloudKitShareRequest { "uid", "_record", filled(7), filled(8), 1700000000 };
    add("pendingShare", shareRequest);

    LocalVault approval;
    approval.pendingCloudKitApproval
        = CloudKitDeviceRequest { 1700000000, filled(9), filled(10), filled(11) };
    add("pendingApproval", approval);

    LocalVault invite;
    invite.pendingInvite = PendingManagedInvite { managedKey(12), "uid", managedKey(13) };
    add("pendingInvite", invite);

    return vaults;
}

LocalVault validVault(std::string_view name)
{
    // The loop keeps the temporary list alive while it runs, so the match can be moved out of it.
    for (auto& named : validVaults()) {
        if (named.name == name) {
            return std::move(named.vault);
        }
    }
    throw std::out_of_range("no fixture vault of that name");
}

} // namespace tallykeep::VaultFixtures
