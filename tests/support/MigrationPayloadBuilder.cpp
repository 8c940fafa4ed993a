// A writer for the protocol-buffer wire format, just enough for export-link fixtures.
#include "MigrationPayloadBuilder.h"

#include "common/Base64.h"

namespace tallykeep::test {

// Builds protocol-buffer messages by appending encoded pieces to one byte string. A field is a key
// followed by its value, and keys, numbers and lengths all go through varint(). A nested message
// is another builder whose bytes are copied in behind their length, so it must be complete before
// it is added.
std::string MigrationPayloadBuilder::varint(std::uint64_t value)
{
    std::string encoded;
    while (value >= 0x80) {
        // Seven bits go into each byte, and the top bit says that more follow: 300 becomes 0xAC
        // 0x02. A value below 0x80, 0 included, skips the loop and takes one byte.
        encoded += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    encoded += static_cast<char>(value);
    return encoded;
}

MigrationPayloadBuilder MigrationPayloadBuilder::entry(
    std::string_view secret, std::string_view name, std::string_view issuer)
{
    MigrationPayloadBuilder builder;
    if (!secret.empty()) {
        builder.bytesField(1, secret);
    }
    if (!name.empty()) {
        builder.bytesField(2, name);
    }
    if (!issuer.empty()) {
        builder.bytesField(3, issuer);
    }
    return builder;
}

MigrationPayloadBuilder& MigrationPayloadBuilder::key(std::uint64_t fieldNumber, unsigned wireType)
{
    // Field 1 with wire type 2 gives 1 << 3 | 2, which is 0x0A. The mask keeps a larger wire type
    // from spilling into the field number.
    m_bytes += varint((fieldNumber << 3) | (wireType & 7));
    return *this;
}

MigrationPayloadBuilder& MigrationPayloadBuilder::varintField(
    std::uint64_t fieldNumber, std::uint64_t value)
{
    key(fieldNumber, 0);
    m_bytes += varint(value);
    return *this;
}

MigrationPayloadBuilder& MigrationPayloadBuilder::bytesField(
    std::uint64_t fieldNumber, std::string_view value)
{
    key(fieldNumber, 2);
    m_bytes += varint(value.size());
    m_bytes += value;
    return *this;
}

MigrationPayloadBuilder& MigrationPayloadBuilder::messageField(
    std::uint64_t fieldNumber, const MigrationPayloadBuilder& message)
{
    return bytesField(fieldNumber, message.m_bytes);
}

MigrationPayloadBuilder& MigrationPayloadBuilder::addEntry(const MigrationPayloadBuilder& entry)
{
    return messageField(1, entry);
}

MigrationPayloadBuilder& MigrationPayloadBuilder::raw(std::string_view bytes)
{
    m_bytes += bytes;
    return *this;
}

std::string MigrationPayloadBuilder::base64() const
{
    return Base64::encode(viewOf(m_bytes));
}

std::string MigrationPayloadBuilder::link() const
{
    std::string encoded;
    for (const char c : base64()) {
        // These are the Base64 characters that can be misread in a query, where a plus sign often
        // stands for a space.
        switch (c) {
        case '+':
            encoded += "%2B";
            break;
        case '/':
            encoded += "%2F";
            break;
        case '=':
            encoded += "%3D";
            break;
        default:
            encoded += c;
        }
    }
    return "otpauth-migration://offline?data=" + encoded;
}

} // namespace tallykeep::test
