// ServiceSupport: OpenSSL for the bytes, nlohmann-json for the replies.
#include "ServiceSupport.h"

#include <cctype>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace testservice {

// The text is longer than the byte count: 32 bytes become 44 Base64 characters ending in one "=",
// which base64URL strips, leaving 43.
std::string randomToken(std::size_t bytes)
{
    std::string random(bytes, '\0');
    // RAND_bytes returns 1 only on success. Throwing on anything else keeps the zero-filled buffer
    // from being handed out as a token.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return base64URL(random);
}

std::string base64(std::string_view bytes)
{
    // Each started group of 3 bytes takes 4 characters, and EVP_EncodeBlock also writes a
    // terminating NUL, hence the extra one. For 4 bytes the buffer holds 9; the call returns 8
    // without the NUL, and the resize drops it.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// Decodes, then encodes the result again and compares, so one byte string has exactly one accepted
// text. "TQ==" gives "M"; "TR==" decodes to the same byte but comes back as "TQ==" and is refused.
// Empty text gives empty bytes, not nullopt.
std::optional<std::string> fromBase64(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" reports 3 bytes written, of which 2
    // must be cut. Stopping at two keeps a text such as "====" from cutting more than Base64
    // allows.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    bytes.resize(static_cast<std::size_t>(written) - padding);
    // Canonical only: the same text must come back.
    if (base64(bytes) != text) {
        return std::nullopt;
    }
    return bytes;
}

std::string base64URL(std::string_view bytes)
{
    std::string text = base64(bytes);
    for (char& character : text) {
        character = character == '+' ? '-' : character == '/' ? '_' : character;
    }
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return text;
}

// Accepts only the unpadded URL alphabet, then restores standard Base64 and leaves the strict
// check to fromBase64. 43 characters get one "=" back. A length that leaves a remainder of 1 gets
// three, which never survives the re-encoding there.
std::optional<std::string> fromBase64URL(std::string_view text)
{
    std::string standard(text);
    for (char& character : standard) {
        if (character == '+' || character == '/' || character == '=') {
            return std::nullopt;
        }
        character = character == '-' ? '+' : character == '_' ? '/' : character;
    }
    while (standard.size() % 4 != 0) {
        standard += '=';
    }
    return fromBase64(standard);
}

// Returns the 32 raw bytes, not text; pass them through hex or base64URL before printing them or
// putting them in JSON.
std::string sha256(std::string_view bytes)
{
    std::string digest(32, '\0');
    unsigned int size = 0;
    const int done = EVP_Digest(bytes.data(), bytes.size(),
        reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha256(), nullptr);
    if (done != 1 || size != digest.size()) {
        throw std::runtime_error("no SHA-256 digest");
    }
    return digest;
}

std::string hmacSHA256(std::string_view key, std::string_view message)
{
    // The buffer has room for the largest digest OpenSSL knows; HMAC reports the length it used,
    // and the resize cuts the result to the 32 bytes of SHA-256.
    std::string mac(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    const unsigned char* done = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(message.data()), message.size(),
        reinterpret_cast<unsigned char*>(mac.data()), &size);
    if (done == nullptr) {
        throw std::runtime_error("no HMAC-SHA256");
    }
    mac.resize(size);
    return mac;
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and its shift would index
        // before the table. As unsigned, 0xAF gives indices 10 and 15, so "af".
        const auto value = static_cast<unsigned char>(byte);
        text += digits[value >> 4];
        text += digits[value & 0x0F];
    }
    return text;
}

// The sizes must be compared first, because CRYPTO_memcmp reads a.size() bytes from both sides.
// Only the content comparison takes the same time wherever the bytes differ.
bool equalInConstantTime(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Decodes in one pass, so "%2B" yields a "+" that is not turned into a space afterwards. A "%"
// without two hex digits behind it stays as it is, as in "100%"; checking the digits first also
// keeps std::stoi from throwing.
std::string formDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '+') {
            decoded += ' ';
        } else if (text[index] == '%' && index + 2 < text.size()
            && std::isxdigit(static_cast<unsigned char>(text[index + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[index + 2]))) {
            decoded += static_cast<char>(
                std::stoi(std::string(text.substr(index + 1, 2)), nullptr, 16));
            index += 2;
        } else {
            decoded += text[index];
        }
    }
    return decoded;
}

} // namespace

// Splits before decoding, so an escaped "%26" or "%3D" stays part of its value. Only the first "="
// separates: "a=b=c" gives "b=c". "a=1&b&a=2" gives a as "1" and b as empty, since emplace ignores
// a name already present.
std::map<std::string, std::string> formFields(std::string_view body)
{
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const auto end = body.find('&');
        const auto pair = body.substr(0, end);
        const auto equals = pair.find('=');
        fields.emplace(formDecoded(pair.substr(0, equals)),
            equals == std::string_view::npos ? std::string()
                                             : formDecoded(pair.substr(equals + 1)));
        // Without the npos case, end + 1 would wrap to 0 on the last pair and the loop would read
        // the same body forever.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    }
    return fields;
}

// Works on bytes, so a UTF-8 character takes one escape per byte: "é" becomes "%C3%A9". A space
// becomes "%20", never "+".
std::string percentEncode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char raw : text) {
        const auto character = static_cast<unsigned char>(raw);
        if (std::isalnum(character) || raw == '-' || raw == '.' || raw == '_' || raw == '~') {
            encoded += raw;
        } else {
            encoded += '%';
            encoded += digits[character >> 4];
            encoded += digits[character & 0x0F];
        }
    }
    return encoded;
}

// dump() throws on strings that are not valid UTF-8, so raw bytes must be encoded before they go
// into body, as replySnapshot does with base64.
void replyJSON(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    // With the charset named, cpp-httplib leaves the body uncompressed: its default Brotli level
    // would spend hundreds of milliseconds on a snapshot.
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

void replyPlatformError(httplib::Response& response, int status, const std::string& message)
{
    replyJSON(response, status, { { "error", { { "code", status }, { "message", message } } } });
}

// The offset is added at each reading, so time keeps running after advance() instead of standing
// at the new value.
std::int64_t ServiceClock::now() const
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return seconds.count() + m_offset;
}

} // namespace testservice
