// VaultCrypto: HKDF-SHA256 keys per destination, revision-bound snapshots and recovery-key text.
#include "vault/VaultCrypto.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/Base64.h"
#include "common/TextWiper.h"
#include "common/UnicodeText.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "otp/Base32.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {

namespace {

constexpr std::size_t seedSize = 32;
constexpr std::size_t recoveryKeyCharacters = 52;
constexpr std::size_t recoveryKeyGroupSize = 4;
// Far above any recovery key a person pastes, however it is spaced; bounds the Unicode work.
constexpr std::size_t maximumRecoveryKeyInput = 4096;

std::string_view domainOf(VaultDestination destination)
{
    switch (destination) {
    case VaultDestination::googleCloud:
        return "io.quorvane.authenticator/v1";
    case VaultDestination::cloudKit:
        return "io.quorvane.authenticator/cloudkit/v1";
    case VaultDestination::onDevice:
        break;
    }
    throw VaultError(VaultError::Case::invalidVault);
}

} // namespace

VaultCrypto::VaultCrypto(ByteView seed, VaultDestination destination)
    : m_domain(domainOf(destination))
{
    const ByteView salt = viewOf(m_domain);
    m_key = VaultCipher::deriveKey(seed, salt, viewOf("vault-encryption"));
    const Bytes accessKey = VaultCipher::deriveKey(seed, salt, viewOf("sync-authorization"));
    m_token = Base64::encodeURL(accessKey);
}

Bytes VaultCrypto::context(std::uint64_t revision) const
{
    Bytes context = bytesOf(m_domain);
    context.push_back('|');
    const std::string number = std::to_string(revision);
    context.insert(context.end(), number.begin(), number.end());
    return context;
}

Bytes VaultCrypto::seal(const VaultDocument& document, std::uint64_t revision) const
{
    const SecureString json = Json::writeSecret(document.toJson());
    Bytes sealedSnapshot = VaultCipher::seal(viewOf(json), m_key, context(revision));
    if (sealedSnapshot.size() > maximumSnapshotSize)
        throw VaultError(VaultError::Case::backupTooLarge);
    return sealedSnapshot;
}

VaultDocument VaultCrypto::open(ByteView sealedSnapshot, std::uint64_t revision) const
{
    // A wrong seed, destination or revision, a damaged box and a foreign document must all look
    // the same to the caller, and none may leak what the plaintext held.
    try {
        const Bytes plaintext = VaultCipher::open(sealedSnapshot, m_key, context(revision));
        return Json::decodeSecret<VaultDocument>(textOf(plaintext)).validated();
    } catch (const std::exception&) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

std::string VaultCrypto::recoveryKey(ByteView bytes)
{
    const SecureString characters = Base32::encodeSecure(bytes, false);
    std::string text;
    text.reserve(characters.size() + characters.size() / recoveryKeyGroupSize);
    for (std::size_t index = 0; index < characters.size(); ++index) {
        if (index > 0 && index % recoveryKeyGroupSize == 0)
            text.push_back('-');
        text.push_back(characters[index]);
    }
    return text;
}

Bytes VaultCrypto::parseRecoveryKey(std::string_view text)
{
    const VaultError invalid(VaultError::Case::invalidRecoveryKey);
    if (text.size() > maximumRecoveryKeyInput)
        throw invalid;

    const auto upper = UnicodeText::uppercased<SecureString>(text);
    const auto spaceless = UnicodeText::removeWhiteSpace<SecureString>(upper);
    SecureString compact;
    for (char character : spaceless) {
        if (character != '-')
            compact.push_back(character);
    }
    if (compact.size() != recoveryKeyCharacters)
        throw invalid;

    // The decoder skips "=" and accepts lower case, and drops stray low bits of the last
    // character; encoding again and comparing makes the text the one spelling of its seed.
    std::optional<Bytes> seed = Base32::decode(std::string_view(compact));
    if (!seed || seed->size() != seedSize)
        throw invalid;
    const SecureString encoded = Base32::encodeSecure(*seed, false);
    if (std::string_view(encoded) != std::string_view(compact))
        throw invalid;
    return std::move(*seed);
}

} // namespace tallykeep
