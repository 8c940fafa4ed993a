// MigrationPayloadBuilder: a tiny protocol-buffer writer for export-link test payloads. It writes
// any key, wire type and length, valid or not, so tests can build both real payloads and faults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::test {

class MigrationPayloadBuilder {
public:
    // The varint encoding of value, least significant group first.
    static std::string varint(std::uint64_t value);

    // An entry with a secret, a name and an issuer; empty texts are left out.
    static MigrationPayloadBuilder entry(
        std::string_view secret, std::string_view name, std::string_view issuer = {});

    MigrationPayloadBuilder& key(std::uint64_t fieldNumber, unsigned wireType);
    MigrationPayloadBuilder& varintField(std::uint64_t fieldNumber, std::uint64_t value);
    MigrationPayloadBuilder& bytesField(std::uint64_t fieldNumber, std::string_view value);
    MigrationPayloadBuilder& messageField(
        std::uint64_t fieldNumber, const MigrationPayloadBuilder& message);
    // Appends an OTP-parameters entry as field 1 of the outer message.
    MigrationPayloadBuilder& addEntry(const MigrationPayloadBuilder& entry);
    MigrationPayloadBuilder& raw(std::string_view bytes);

    const std::string& text() const { return m_bytes; }
    Bytes bytes() const { return bytesOf(m_bytes); }
    std::string base64() const;
    // An otpauth-migration:// link carrying the payload, its Base64 percent-encoded.
    std::string link() const;

private:
    std::string m_bytes;
};

} // namespace tallykeep::test
