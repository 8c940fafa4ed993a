// ManagedRecoveryKey: the printed form and its parser, and the keys derived from the seed.
#include "managed/ManagedRecoveryKey.h"

#include "common/TextWiper.h"
#include "common/UnicodeText.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

namespace {

constexpr std::string_view prefix = "QV2";
// 32 bytes are 256 bits; at 5 bits for each Base32 character that takes 51.2, rounded up to 52.
constexpr std::size_t recoveryKeyCharacters = 52;
constexpr std::size_t keySize = 32;
// Far above any key a person pastes, however it is spaced; bounds the Unicode work.
constexpr std::size_t maximumInput = 4096;

// Each is part of a derivation or of associated data, so each must stay the same on every device.
constexpr std::string_view managedVaultLabel = "io.quorvane.authenticator/managed-vault/v2";
constexpr std::string_view recoveryContextLabel
    = "io.quorvane.authenticator/managed-recovery-envelope/v2";
// Separate purposes give separate keys from one seed, so the proof shown to the service is not the
// key that opens the envelope.
constexpr std::string_view envelopePurpose = "recovery-envelope";
constexpr std::string_view authorizationPurpose = "recovery-authorization";

} // namespace

std::optional<std::string> ManagedRecoveryKey::text() const
{
    const std::optional<Bytes> vaultBytes = ManagedKeyEncoding::decode(vaultID);
    if (!vaultBytes || seed.size() != keySize) {
        return std::nullopt;
    }
    // Each half is 52 characters in 13 groups of four with 12 dashes, 64 in all, so the text has 4
    // + 64 + 1 + 64 = 133.
    return "QV2-" + VaultCrypto::recoveryKey(*vaultBytes) + "-" + VaultCrypto::recoveryKey(seed);
}

ManagedRecoveryKey ManagedRecoveryKey::parse(std::string_view text)
{
    if (text.size() > maximumInput) {
        throw VaultError(VaultError::Case::invalidRecoveryKey);
    }
    std::string upper = UnicodeText::uppercased(text);
    // The working copies spell out the seed, so each gets its wiper as soon as it exists, before a
    // later step can throw.
    const TextWiper upperWiper(upper);
    std::string spaceless = UnicodeText::removeWhiteSpace(upper);
    const TextWiper spacelessWiper(spaceless);
    SecureString compact;
    for (const char character : spaceless) {
        if (character != '-') {
            compact.push_back(character);
        }
    }
    // The prefix is looked for only now, so "QV2" may come with or without its dash.
    const std::string_view rest(compact);
    // The length must be 3 + 2 * 52 = 107 exactly. That makes both cuts below stay in range: the
    // vault id at positions 3 to 54, the seed at 55 to 106.
    if (rest.size() != prefix.size() + 2 * recoveryKeyCharacters || !rest.starts_with(prefix)) {
        throw VaultError(VaultError::Case::invalidRecoveryKey);
    }
    const Bytes vaultBytes
        = VaultCrypto::parseRecoveryKey(rest.substr(prefix.size(), recoveryKeyCharacters));
    Bytes seedBytes = VaultCrypto::parseRecoveryKey(
        rest.substr(prefix.size() + recoveryKeyCharacters, recoveryKeyCharacters));
    // The id is encoded again from its bytes, so vaultID has the same form as everywhere else and
    // text() can decode it.
    return { ManagedKeyEncoding::encode(vaultBytes), std::move(seedBytes) };
}

Bytes ManagedRecoveryKey::derivedKey(std::string_view purpose) const
{
    // The vault id is part of the salt, so the same seed under another vault id gives other keys.
    // The text is used as it stands, without being decoded.
    Bytes salt = bytesOf(managedVaultLabel);
    salt.push_back('|');
    salt.insert(salt.end(), vaultID.begin(), vaultID.end());
    return VaultCipher::deriveKey(seed, salt, viewOf(purpose));
}

Bytes ManagedRecoveryKey::context(std::uint64_t epoch) const
{
    // The epoch goes in as decimal text, so the context for epoch 3 ends in "|3" and an envelope
    // sealed for it does not open as epoch 4.
    const std::string number = std::to_string(epoch);
    Bytes context = bytesOf(recoveryContextLabel);
    context.push_back('|');
    context.insert(context.end(), vaultID.begin(), vaultID.end());
    context.push_back('|');
    context.insert(context.end(), number.begin(), number.end());
    return context;
}

std::string ManagedRecoveryKey::proof() const
{
    // No epoch enters this derivation, so the proof survives a key rotation while the envelope has
    // to be sealed again.
    return ManagedKeyEncoding::encode(derivedKey(authorizationPurpose));
}

Bytes ManagedRecoveryKey::seal(ByteView vaultKey, std::uint64_t epoch) const
{
    if (vaultKey.size() != keySize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return VaultCipher::seal(vaultKey, derivedKey(envelopePurpose), context(epoch));
}

Bytes ManagedRecoveryKey::open(ByteView envelope, std::uint64_t epoch) const
{
    // 12 + 32 + 16 = 60 bytes; any other size is turned away before a key is derived.
    if (envelope.size() != envelopeSize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    Bytes vaultKey = VaultCipher::open(envelope, derivedKey(envelopePurpose), context(epoch));
    if (vaultKey.size() != keySize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return vaultKey;
}

} // namespace tallykeep
