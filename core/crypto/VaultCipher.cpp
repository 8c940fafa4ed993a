// The sealed box over quorvane_core's AES-256-GCM, HKDF-SHA256 over its HKDF, and random bytes
// from the kernel's CSPRNG.
#include "crypto/VaultCipher.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/random.h>

#include "errors/VaultError.h"
#include "quorvane_core.h"

namespace tallykeep::VaultCipher {

namespace {

constexpr std::size_t derivedKeySize = 32;

// The one step both directions share: the native call over borrowed buffers, whose status the
// caller turns into its error. The data pointer of an empty view may be null, which the library
// accepts for an empty buffer.
std::int32_t transform(ByteView input, ByteView key, ByteView nonce, ByteView context,
    std::uint8_t* output, std::size_t outputSize, bool encrypting)
{
    auto* call = encrypting ? quorvane_aes256gcm_encrypt : quorvane_aes256gcm_decrypt;
    return call(key.data(), key.size(), nonce.data(), nonce.size(), context.data(), context.size(),
        input.data(), input.size(), output, outputSize);
}

} // namespace

Bytes seal(ByteView plaintext, ByteView key, ByteView context)
{
    const Bytes nonce = randomBytes(nonceSize);
    // The box is built in place, nonce first, so the ciphertext is written once and never copied.
    Bytes box(plaintext.size() + overhead);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    if (transform(
            plaintext, key, nonce, context, box.data() + nonceSize, box.size() - nonceSize, true)
        != 0) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return box;
}

Bytes open(ByteView sealedBox, ByteView key, ByteView context)
{
    if (sealedBox.size() < overhead) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    const ByteView nonce = sealedBox.first(nonceSize);
    const ByteView ciphertextAndTag = sealedBox.subspan(nonceSize);
    Bytes plaintext(ciphertextAndTag.size() - tagSize);
    if (transform(ciphertextAndTag, key, nonce, context, plaintext.data(), plaintext.size(), false)
        != 0) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return plaintext;
}

// getrandom(2) blocks only until the kernel's pool is first seeded and never runs dry after;
// it may return short or be interrupted, so it is asked again for the rest. When it refuses, the
// keychain error carries the negated errno (for example -38 where the call does not exist).
Bytes randomBytes(std::size_t count)
{
    Bytes bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw VaultError::keychain(errno != 0 ? -errno : -EIO);
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

Bytes deriveKey(ByteView input, ByteView salt, ByteView purpose)
{
    Bytes key(derivedKeySize);
    if (quorvane_hkdf_sha256(salt.data(), salt.size(), input.data(), input.size(), purpose.data(),
            purpose.size(), key.data(), key.size())
        != 0) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return key;
}

} // namespace tallykeep::VaultCipher
