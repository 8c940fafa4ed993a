// Validation, id and JSON of share requests.
#include "cloudkit/CloudKitShareRequest.h"

#include "cloudkit/X25519Key.h"
#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "crypto/SHA256.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "vault/VaultCrypto.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// The limit counts bytes of the encoded text, not characters: 200 letters of two bytes each make
// 400 and are refused.
constexpr std::size_t maxAccountBytes = 256;
constexpr std::size_t keyBytes = 32;
constexpr std::size_t verificationBytes = 10;

bool isAccount(const std::string& account)
{
    return !account.empty() && account.size() <= maxAccountBytes;
}

} // namespace

bool CloudKitShareRequest::operator==(const CloudKitShareRequest& other) const
{
    return UnicodeText::canonicallyEqual(appAccount, other.appAccount)
        && UnicodeText::canonicallyEqual(iCloudAccount, other.iCloudAccount)
        && publicKey == other.publicKey && challenge == other.challenge
        && createdAt == other.createdAt;
}

CloudKitShareRequest CloudKitShareRequest::make(const std::optional<std::string>& uid,
    const std::optional<std::string>& providerAccountID, const ManagedDevice& device,
    RequestWindow::TimePoint now)
{
    // A missing account is reported as a missing sign-in. An empty one passes here and is refused
    // by validate() below as an invalid invite.
    if (!uid || !providerAccountID) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    CloudKitShareRequest request;
    request.publicKey = device.publicKey();
    // The random challenge gives two requests made by the same device within one second different
    // ids, so approving one does not use up the other.
    request.challenge = VaultCipher::randomBytes(keyBytes);
    request.createdAt = RequestWindow::secondsSinceEpoch(now);
    request.appAccount = *uid;
    request.iCloudAccount = *providerAccountID;
    request.validate();
    return request;
}

void CloudKitShareRequest::validate() const
{
    // The lengths are tested before the key check, which therefore sees exactly 32 bytes. A
    // creation time of zero or less is refused.
    const bool valid = isAccount(appAccount) && isAccount(iCloudAccount)
        && publicKey.size() == keyBytes && challenge.size() == keyBytes && createdAt > 0
        && X25519Key::isPublicKey(publicKey);
    if (!valid) {
        throw VaultError(VaultError::Case::invalidInvite);
    }
}

Bytes CloudKitShareRequest::id() const
{
    // The digest covers all five fields as written by toJson(). Receipts and grants store this id,
    // so renaming a member or encoding it differently would stop a request from matching its
    // stored id.
    return SHA256::digest(viewOf(Json::write(toJson())));
}

std::string CloudKitShareRequest::verificationCode() const
{
    // Ten of the digest's 32 bytes are used. The view into the temporary id holds because the
    // temporary lives until the whole expression is done.
    return VaultCrypto::recoveryKey(ByteView(id()).first(verificationBytes));
}

nlohmann::json CloudKitShareRequest::toJson() const
{
    return {
        { "appAccount", appAccount },
        { "iCloudAccount", iCloudAccount },
        { "publicKey", Base64::encode(publicKey) },
        { "challenge", Base64::encode(challenge) },
        { "createdAt", createdAt },
    };
}

CloudKitShareRequest CloudKitShareRequest::fromJson(const nlohmann::json& json)
{
    // Nothing but the shape is checked here; approving() calls validate() before it uses the
    // fields.
    return {
        .appAccount = Json::requiredText(json, "appAccount"),
        .iCloudAccount = Json::requiredText(json, "iCloudAccount"),
        .publicKey = Json::requiredBytes(json, "publicKey"),
        .challenge = Json::requiredBytes(json, "challenge"),
        .createdAt = Json::requiredInt64(json, "createdAt"),
    };
}

} // namespace tallykeep
