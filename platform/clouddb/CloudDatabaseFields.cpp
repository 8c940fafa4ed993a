// The stored form of record fields.
#include "clouddb/CloudDatabaseFields.h"

#include "cloudkit/CloudKitError.h"

namespace tallykeep::CloudDatabaseFields {
namespace {

// Turns a map of record fields into one byte string and back. Encoding validates and measures the
// fields before it writes a byte, so the buffer is reserved once at its exact size. Decoding walks
// the bytes through a Reader whose reads all go through one bounds check, and it rejects input
// that encoding would not have produced, such as repeated keys or trailing bytes.
constexpr std::uint8_t formatVersion = 1;
constexpr std::uint8_t numberKind = 1;
constexpr std::uint8_t bytesKind = 2;

void appendUnsigned(Bytes& out, std::uint64_t value, int byteCount)
{
    for (int shift = (byteCount - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

class Reader {
public:
    explicit Reader(ByteView bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const noexcept { return m_offset == m_bytes.size(); }

    std::uint64_t readUnsigned(int byteCount)
    {
        ByteView taken = take(static_cast<std::size_t>(byteCount));
        std::uint64_t value = 0;
        for (const std::uint8_t byte : taken) {
            value = (value << 8) | byte;
        }
        return value;
    }

    ByteView take(std::size_t count)
    {
        // The offset never passes the end, so this subtraction cannot wrap, whereas adding a large
        // stored length to the offset could.
        if (count > m_bytes.size() - m_offset) {
            throw CloudKitError(CloudKitError::Code::internalError);
        }
        ByteView taken = m_bytes.subspan(m_offset, count);
        m_offset += count;
        return taken;
    }

private:
    ByteView m_bytes;
    std::size_t m_offset = 0;
};

} // namespace

Bytes encode(const Fields& fields)
{
    if (fields.size() > maximumCount) {
        throw CloudKitError(CloudKitError::Code::invalidArguments);
    }
    std::size_t size = 2;
    for (const auto& [key, value] : fields) {
        if (key.empty() || key.size() > maximumKeySize) {
            throw CloudKitError(CloudKitError::Code::invalidArguments);
        }
        const auto* bytes = std::get_if<Bytes>(&value);
        // The two bytes are the key's length and the kind; a byte value adds a four-byte length, a
        // number is eight bytes. One number under a two-letter key gives 2 + 2 + 2 + 8 = 14 bytes
        // in total.
        size += 2 + key.size() + (bytes ? 4 + bytes->size() : 8);
    }
    if (size > maximumSize) {
        throw CloudKitError(CloudKitError::Code::limitExceeded);
    }
    Bytes out;
    out.reserve(size);
    out.push_back(formatVersion);
    // The count and the key sizes each fit in one byte because the limits checked above are 64 and
    // 255.
    out.push_back(static_cast<std::uint8_t>(fields.size()));
    for (const auto& [key, value] : fields) {
        out.push_back(static_cast<std::uint8_t>(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        if (const auto* bytes = std::get_if<Bytes>(&value)) {
            out.push_back(bytesKind);
            appendUnsigned(out, bytes->size(), 4);
            out.insert(out.end(), bytes->begin(), bytes->end());
        } else {
            out.push_back(numberKind);
            appendUnsigned(out, static_cast<std::uint64_t>(std::get<std::int64_t>(value)), 8);
        }
    }
    return out;
}

Fields decode(ByteView stored)
{
    if (stored.size() > maximumSize) {
        throw CloudKitError(CloudKitError::Code::internalError);
    }
    Reader reader(stored);
    if (reader.readUnsigned(1) != formatVersion) {
        throw CloudKitError(CloudKitError::Code::internalError);
    }
    const auto count = reader.readUnsigned(1);
    Fields fields;
    for (std::uint64_t index = 0; index < count; ++index) {
        const ByteView key = reader.take(reader.readUnsigned(1));
        const auto kind = reader.readUnsigned(1);
        CloudKitValue value;
        if (kind == numberKind) {
            value = static_cast<std::int64_t>(reader.readUnsigned(8));
        } else if (kind == bytesKind) {
            value = bytesOf(reader.take(reader.readUnsigned(4)));
        } else {
            throw CloudKitError(CloudKitError::Code::internalError);
        }
        // A repeated key makes emplace report false, so it is refused instead of silently dropping
        // one of the two values.
        if (key.empty() || !fields.emplace(std::string(textOf(key)), std::move(value)).second) {
            throw CloudKitError(CloudKitError::Code::internalError);
        }
    }
    // Leftover bytes mean that the count and the content disagree, so the whole value is refused.
    if (!reader.atEnd() || fields.size() > maximumCount) {
        throw CloudKitError(CloudKitError::Code::internalError);
    }
    return fields;
}

} // namespace tallykeep::CloudDatabaseFields
