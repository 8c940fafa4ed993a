// Device requests: validation, checks, digests, code and JSON.
#include "cloudkit/CloudKitDeviceRequest.h"

#include "cloudkit/CloudKitLabels.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/X25519Key.h"
#include "common/Base64.h"
#include "crypto/SHA256.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "vault/VaultCrypto.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t fieldBytes = 32;
// 10 bytes are 80 bits, so 16 Base32 characters; with three separators that gives the 19
// characters shown to the user.
constexpr std::size_t verificationBytes = 10;
constexpr auto invalid = VaultError::Case::invalidDeviceApproval;

} // namespace

CloudKitDeviceRequest CloudKitDeviceRequest::make(const std::optional<std::string>& uid,
    const std::optional<std::string>& providerAccountID, const ManagedDevice& device,
    RequestWindow::TimePoint now)
{
    CloudKitDeviceRequest request;
    request.createdAt = RequestWindow::secondsSinceEpoch(now);
    request.challenge = VaultCipher::randomBytes(fieldBytes);
    request.identity = identityDigest(uid, providerAccountID);
    request.publicKey = device.publicKey();
    // The new request passes the same rules that parse and check apply on the approving computer,
    // so a device key they would refuse fails here already.
    request.validate();
    return request;
}

void CloudKitDeviceRequest::validate() const
{
    // The sizes are tested first, so isPublicKey sees only a key of 32 bytes. A
    // default-constructed request fails at once, as its createdAt is 0.
    const bool valid = createdAt > 0 && challenge.size() == fieldBytes
        && identity.size() == fieldBytes && publicKey.size() == fieldBytes
        && X25519Key::isPublicKey(publicKey);
    if (!valid) {
        throw VaultError(invalid);
    }
}

void CloudKitDeviceRequest::check(const std::optional<std::string>& uid,
    const std::optional<std::string>& providerAccountID, RequestWindow::TimePoint now) const
{
    validate();
    RequestWindow::check(createdAt, now);
    // The digest is recomputed from this computer's own accounts, so the request needs to carry
    // only the hash and not the account names.
    if (identityDigest(uid, providerAccountID) != identity) {
        throw VaultError(invalid);
    }
}

std::string CloudKitDeviceRequest::verificationCode() const
{
    // The view points into the temporary digest, which lives until the end of this statement; do
    // not keep the view in a variable.
    return VaultCrypto::recoveryKey(ByteView(digest()).first(verificationBytes));
}

CloudKitDeviceRequest CloudKitDeviceRequest::parse(std::string_view text)
{
    constexpr auto prefix = CloudKitShareCode::deviceRequestPrefix;
    const auto payload = CloudKitShareCode::read(text, prefix, maximumCodeSize, invalid);
    auto request = CloudKitShareCode::record<CloudKitDeviceRequest>(payload, invalid);
    request.validate();
    // fromJson ignores unknown keys, so a code with an extra member gets this far; its re-encoding
    // lacks that member, differs from the text and is refused.
    CloudKitShareCode::requireCanonical(request, payload, prefix, invalid);
    return request;
}

Bytes CloudKitDeviceRequest::digest() const
{
    // Adding or renaming a key in toJson changes this digest, and with it the verification code
    // and the text an approval is bound to.
    return SHA256::digest(viewOf(Json::write(toJson())));
}

Bytes CloudKitDeviceRequest::identityDigest(
    const std::optional<std::string>& uid, const std::optional<std::string>& providerAccountID)
{
    if (!uid || uid->empty() || !providerAccountID || providerAccountID->empty()) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    // The quoted array elements keep the borders between the parts: accounts "ab" and "c" hash
    // differently from "a" and "bc", which plain joining would not ensure.
    const auto accounts = nlohmann::json::array(
        { std::string(CloudKitLabels::deviceIdentity), *uid, *providerAccountID });
    return SHA256::digest(viewOf(Json::write(accounts)));
}

nlohmann::json CloudKitDeviceRequest::toJson() const
{
    return {
        { "createdAt", createdAt },
        { "challenge", Base64::encode(challenge) },
        { "identity", Base64::encode(identity) },
        { "publicKey", Base64::encode(publicKey) },
    };
}

CloudKitDeviceRequest CloudKitDeviceRequest::fromJson(const nlohmann::json& json)
{
    return {
        .createdAt = Json::requiredInt64(json, "createdAt"),
        .challenge = Json::requiredBytes(json, "challenge"),
        .identity = Json::requiredBytes(json, "identity"),
        .publicKey = Json::requiredBytes(json, "publicKey"),
    };
}

} // namespace tallykeep
