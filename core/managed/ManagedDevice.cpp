// ManagedDevice: the device key pair in the keychain, and HPKE key envelopes bound by a binding
// text of purpose label, vault id, epoch and device id.
#include "managed/ManagedDevice.h"

#include <string>

#include "common/Base64.h"
#include "crypto/HPKE.h"
#include "crypto/SHA256.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "storage/LocalKeychain.h"
#include "vault/VaultCrypto.h"
#include "json/Json.h"

namespace tallykeep {

namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t verificationBytes = 10;

// Part of every envelope's binding text, so each must stay the same on every device.
std::string_view bindingLabel(ManagedDevice::KeyPurpose purpose)
{
    switch (purpose) {
    case ManagedDevice::KeyPurpose::googleCloudDevice:
        return "io.quorvane.authenticator/managed-device-envelope/v2";
    case ManagedDevice::KeyPurpose::cloudKitDeviceApproval:
        return "io.quorvane.authenticator/cloudkit/device-approval/v1";
    case ManagedDevice::KeyPurpose::cloudKitShareDevice:
        return "io.quorvane.authenticator/cloudkit/share-device-grant/v1";
    }
    throw VaultError(VaultError::Case::invalidVault);
}

// The JSON values held the keys as Base64 text in ordinary strings: wiped before they are freed.
void wipeTexts(nlohmann::json& json)
{
    for (auto& member : json) {
        if (member.is_string()) {
            auto& text = member.get_ref<std::string&>();
            wipeMemory(text.data(), text.size());
        }
    }
}

ManagedDevice readStored(const Bytes& data)
{
    nlohmann::json json = Json::parse(textOf(data));
    ManagedDevice device;
    try {
        device = ManagedDevice::fromJson(json);
    } catch (...) {
        wipeTexts(json);
        throw;
    }
    wipeTexts(json);
    device.validate();
    return device;
}

// Absent when there is no item; an item without data is a damaged one.
std::optional<ManagedDevice> load(const LocalKeychain& keychain, const std::string& account)
{
    const std::optional<Bytes> data = keychain.read(account);
    if (!data) {
        return std::nullopt;
    }
    return readStored(*data);
}

} // namespace

Bytes ManagedDevice::publicKey() const
{
    return HPKE::publicKey(privateKey);
}

std::string ManagedDevice::deviceID() const
{
    return deviceID(publicKey());
}

std::string ManagedDevice::deviceID(ByteView publicKey)
{
    return ManagedKeyEncoding::encode(SHA256::digest(publicKey));
}

void ManagedDevice::validate() const
{
    // The key library reads any 32 bytes as a private key and nothing else.
    if (privateKey.size() != keySize) {
        throw HPKEError(HPKEError::Case::invalidKey);
    }
    if (accessKey.size() != keySize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

std::string ManagedDevice::keychainAccount(std::string_view accountID)
{
    return std::string(keychainAccountPrefix)
        + ManagedKeyEncoding::encode(SHA256::digest(viewOf(accountID)));
}

// The keychain's insert never overwrites and, on Linux, holds a lock across processes, so of two
// callers that both find no item exactly one stores its pair and the other adopts that one.
ManagedDevice ManagedDevice::loadOrCreate(LocalKeychain& keychain, std::string_view accountID)
{
    const std::string account = keychainAccount(accountID);
    if (auto stored = load(keychain, account)) {
        return std::move(*stored);
    }
    ManagedDevice created { VaultCipher::randomBytes(keySize), VaultCipher::randomBytes(keySize) };
    const SecureString json = created.json();
    if (keychain.insert(viewOf(json), account)) {
        return created;
    }
    if (auto stored = load(keychain, account)) {
        return std::move(*stored);
    }
    throw VaultError(VaultError::Case::invalidVault);
}

Bytes ManagedDevice::envelopeContext(
    std::string_view vaultID, std::uint64_t epoch, std::string_view deviceID, KeyPurpose purpose)
{
    const std::string_view label = bindingLabel(purpose);
    const std::string number = std::to_string(epoch);
    Bytes context;
    context.reserve(label.size() + vaultID.size() + number.size() + deviceID.size() + 3);
    context.insert(context.end(), label.begin(), label.end());
    context.push_back('|');
    context.insert(context.end(), vaultID.begin(), vaultID.end());
    context.push_back('|');
    context.insert(context.end(), number.begin(), number.end());
    context.push_back('|');
    context.insert(context.end(), deviceID.begin(), deviceID.end());
    return context;
}

Bytes ManagedDevice::seal(ByteView key, ByteView publicKey, std::string_view deviceID,
    std::string_view vaultID, std::uint64_t epoch, KeyPurpose purpose)
{
    if (key.size() != keySize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    // Binds the id a member announced to the key it announced with it.
    if (deviceID != ManagedDevice::deviceID(publicKey)) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return HPKE::seal(publicKey, envelopeContext(vaultID, epoch, deviceID, purpose), {}, key);
}

Bytes ManagedDevice::open(
    ByteView envelope, std::string_view vaultID, std::uint64_t epoch, KeyPurpose purpose) const
{
    if (envelope.size() != envelopeSize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return open(envelope, vaultID, epoch, purpose, publicKey());
}

Bytes ManagedDevice::open(ByteView envelope, std::string_view vaultID, std::uint64_t epoch,
    KeyPurpose purpose, ByteView ownPublicKey) const
{
    if (envelope.size() != envelopeSize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    Bytes key = HPKE::open(privateKey, ownPublicKey, envelope,
        envelopeContext(vaultID, epoch, deviceID(ownPublicKey), purpose), {});
    if (key.size() != keySize) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return key;
}

std::optional<std::string> ManagedDevice::verificationCode(std::string_view deviceID)
{
    const std::optional<Bytes> bytes = ManagedKeyEncoding::decode(deviceID);
    if (!bytes) {
        return std::nullopt;
    }
    return VaultCrypto::recoveryKey(ByteView(*bytes).first(verificationBytes));
}

SecureString ManagedDevice::json() const
{
    // Assigned rather than listed: an initializer list would leave copies of the texts behind.
    nlohmann::json json = nlohmann::json::object();
    json["privateKey"] = Base64::encode(privateKey);
    json["accessKey"] = Base64::encode(accessKey);
    SecureString text = Json::writeSecure(json);
    wipeTexts(json);
    return text;
}

ManagedDevice ManagedDevice::fromJson(const nlohmann::json& json)
{
    return { Json::requiredBytes(json, "privateKey"), Json::requiredBytes(json, "accessKey") };
}

} // namespace tallykeep
