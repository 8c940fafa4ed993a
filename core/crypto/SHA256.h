// SHA256: the program's one SHA-256, the digest of identifiers (device ids from public keys,
// keychain accounts, zone names, the sign-in challenge and nonce). A digest that cannot be
// computed throws; no caller ever goes on without one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/Bytes.h"

struct evp_md_ctx_st;

namespace tallykeep::SHA256 {

inline constexpr std::size_t digestSize = 32;

Bytes digest(ByteView data);

// Many digests in a row through one context, each into a fixed array: the device ids of a share
// manifest's 64 grants are checked on every read of a shared vault, and a context and a buffer
// made for each cost more than the hashing.
class Digester {
public:
    Digester();

    std::array<std::uint8_t, digestSize> operator()(ByteView data);

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

} // namespace tallykeep::SHA256
