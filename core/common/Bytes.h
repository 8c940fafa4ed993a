// Bytes: the one byte-string type of the program. Secrets (keys, seeds, TOTP secrets) pass through
// it, so its storage is wiped whenever it is released, including on reallocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallykeep {

void wipeMemory(void* data, std::size_t size) noexcept;

template <class T> struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept { }

    T* allocate(std::size_t count) { return std::allocator<T> {}.allocate(count); }
    void deallocate(T* pointer, std::size_t count) noexcept
    {
        wipeMemory(pointer, count * sizeof(T));
        std::allocator<T> {}.deallocate(pointer, count);
    }

    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using ByteView = std::span<const std::uint8_t>;

// A string whose storage is wiped when released; for decrypted JSON and other secret-bearing text.
using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Equal when the texts are, whichever storage holds them.
inline bool operator==(const SecureString& secure, std::string_view plain) noexcept
{
    return std::string_view(secure) == plain;
}

inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes bytesOf(ByteView view)
{
    return Bytes(view.begin(), view.end());
}

inline std::string_view textOf(ByteView bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

inline ByteView viewOf(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace tallykeep
