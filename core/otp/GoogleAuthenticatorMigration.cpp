// Reading of otpauth-migration:// export links. The protocol-buffer payload is read by a small
// bounded cursor of our own: the export format uses a handful of fields, and every length is
// checked against the bytes left before anything is copied.
#include "otp/GoogleAuthenticatorMigration.h"

#include <cstdint>
#include <limits>

#include "common/Base64.h"
#include "common/URIComponents.h"
#include "common/UnicodeText.h"

namespace tallykeep {

GoogleAuthenticatorMigrationError::GoogleAuthenticatorMigrationError(Case errorCase)
    : std::runtime_error(message(errorCase))
    , m_case(errorCase)
{
}

std::string GoogleAuthenticatorMigrationError::message(Case errorCase)
{
    switch (errorCase) {
    case Case::notMigrationURI:
        return "This isn\u2019t a Google Authenticator export QR code.";
    case Case::missingData:
        return "The export QR code has no data.";
    case Case::invalidData:
        return "The export QR code data isn\u2019t valid Base64.";
    case Case::malformedPayload:
        return "The export QR code data is damaged or incomplete.";
    case Case::noTOTPAccounts:
        return "The export QR code contains no time-based codes.";
    }
    return {};
}

namespace GoogleAuthenticatorMigration {
namespace {

using Error = GoogleAuthenticatorMigrationError;

[[noreturn]] void throwMalformed()
{
    throw Error(Error::Case::malformedPayload);
}

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

struct FieldKey {
    std::uint64_t fieldNumber;
    WireType wireType;
};

// A cursor over protocol-buffer wire data. It never allocates: length-delimited values are views
// into the payload, so a secret is copied exactly once, into the Bytes that keeps it.
class ProtobufReader {
public:
    explicit ProtobufReader(ByteView bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_position >= m_bytes.size(); }

    std::uint64_t readVarint()
    {
        std::uint64_t value = 0;
        for (int index = 0; index < maxVarintBytes; ++index) {
            if (atEnd()) {
                throwMalformed();
            }
            const std::uint8_t byte = m_bytes[m_position++];
            // At shift 63 only the lowest bit fits; the rest falls off, as the format intends.
            value |= std::uint64_t(byte & 0x7F) << (7 * index);
            if (byte < 0x80) {
                return value;
            }
        }
        // A tenth byte that still continues would describe more than 64 bits.
        throwMalformed();
    }

    ByteView readLengthDelimited()
    {
        const std::uint64_t length = readVarint();
        const std::uint64_t remaining = m_bytes.size() - m_position;
        if (length > std::uint64_t(std::numeric_limits<std::int64_t>::max())
            || length > remaining) {
            throwMalformed();
        }
        const auto value = m_bytes.subspan(m_position, static_cast<std::size_t>(length));
        m_position += static_cast<std::size_t>(length);
        return value;
    }

    FieldKey readKey()
    {
        const std::uint64_t key = readVarint();
        const auto wireType = static_cast<std::uint8_t>(key & 7);
        const std::uint64_t fieldNumber = key >> 3;
        // Groups (3, 4) are obsolete and 6, 7 were never assigned: none can be skipped safely.
        if ((wireType != 0 && wireType != 1 && wireType != 2 && wireType != 5)
            || fieldNumber == 0) {
            throwMalformed();
        }
        return { fieldNumber, static_cast<WireType>(wireType) };
    }

    void skip(WireType wireType)
    {
        switch (wireType) {
        case WireType::varint:
            readVarint();
            break;
        case WireType::fixed64:
            skipFixed(8);
            break;
        case WireType::lengthDelimited:
            readLengthDelimited();
            break;
        case WireType::fixed32:
            skipFixed(4);
            break;
        }
    }

private:
    static constexpr int maxVarintBytes = 10;

    void skipFixed(std::size_t count)
    {
        if (m_bytes.size() - m_position < count) {
            throwMalformed();
        }
        m_position += count;
    }

    ByteView m_bytes;
    std::size_t m_position = 0;
};

enum EntryField : std::uint64_t {
    secretField = 1,
    nameField = 2,
    issuerField = 3,
    algorithmField = 4,
    digitsField = 5,
    typeField = 6,
};

constexpr std::uint64_t counterBasedType = 1;
constexpr std::uint64_t entryFieldNumber = 1;
constexpr int exportedPeriod = 30;

std::optional<OTPAlgorithm> algorithmFor(std::uint64_t value)
{
    switch (value) {
    case 0:
    case 1:
        return OTPAlgorithm::sha1;
    case 2:
        return OTPAlgorithm::sha256;
    case 3:
        return OTPAlgorithm::sha512;
    default:
        return std::nullopt;
    }
}

std::optional<int> digitsFor(std::uint64_t value)
{
    switch (value) {
    case 0:
    case 1:
        return 6;
    case 2:
        return 8;
    default:
        return std::nullopt;
    }
}

// Names compare as canonically equivalent text, but the rest of the name stays as written. ":"
// never composes with a neighbour, so the composed name begins with the composed issuer and ":"
// exactly when the part before one of the name's own colons is equivalent to the issuer.
std::string withoutIssuerPrefix(const std::string& name, const std::string& issuer)
{
    if (issuer.empty()) {
        return name;
    }
    for (auto colon = name.find(':'); colon != std::string::npos;
         colon = name.find(':', colon + 1)) {
        if (UnicodeText::canonicallyEqual(std::string_view(name).substr(0, colon), issuer)) {
            return UnicodeText::trimWhitespaceAndNewlines(std::string_view(name).substr(colon + 1));
        }
    }
    return name;
}

std::optional<OTPAuthURI> otpParameters(ByteView entry)
{
    ProtobufReader reader(entry);
    Bytes secret;
    std::string name;
    std::string issuer;
    OTPAlgorithm algorithm = OTPAlgorithm::sha1;
    int digits = 6;
    std::uint64_t type = 0;

    while (!reader.atEnd()) {
        const auto key = reader.readKey();
        if (key.wireType == WireType::lengthDelimited && key.fieldNumber >= secretField
            && key.fieldNumber <= issuerField) {
            const auto value = reader.readLengthDelimited();
            if (key.fieldNumber == secretField) {
                secret.assign(value.begin(), value.end());
            } else if (key.fieldNumber == nameField) {
                name = UnicodeText::repairedUTF8(textOf(value));
            } else {
                issuer = UnicodeText::repairedUTF8(textOf(value));
            }
        } else if (key.wireType == WireType::varint && key.fieldNumber >= algorithmField
            && key.fieldNumber <= typeField) {
            const std::uint64_t value = reader.readVarint();
            if (key.fieldNumber == algorithmField) {
                const auto read = algorithmFor(value);
                if (!read) {
                    return std::nullopt;
                }
                algorithm = *read;
            } else if (key.fieldNumber == digitsField) {
                const auto read = digitsFor(value);
                if (!read) {
                    return std::nullopt;
                }
                digits = *read;
            } else {
                type = value;
            }
        } else {
            reader.skip(key.wireType);
        }
    }

    if (type == counterBasedType || secret.empty()) {
        return std::nullopt;
    }
    issuer = UnicodeText::trimWhitespaceAndNewlines(issuer);
    name = withoutIssuerPrefix(UnicodeText::trimWhitespaceAndNewlines(name), issuer);
    if (name.empty() && issuer.empty()) {
        return std::nullopt;
    }

    OTPAuthURI account;
    account.accountName = name.empty() ? issuer : name;
    if (!issuer.empty()) {
        account.issuer = issuer;
    }
    account.secret = std::move(secret);
    account.algorithm = algorithm;
    account.digits = digits;
    account.period = exportedPeriod;
    return account;
}

constexpr std::string_view standardAlphabet
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The shared decoder refuses set bits after the last byte, so that our own stored values have one
// spelling. These links come from another program, and RFC 4648 (section 3.5) lets a decoder
// ignore those bits, so they are cleared here; everything else stays as strict as the decoder.
void clearSpareBits(std::string& text)
{
    std::size_t dataLength = text.size();
    for (int padding = 0; padding < 2 && dataLength > 0; ++padding) {
        if (text[dataLength - 1] != '=') {
            break;
        }
        --dataLength;
    }
    const std::size_t leftover = dataLength % 4;
    if (leftover != 2 && leftover != 3) {
        return;
    }
    char& last = text[dataLength - 1];
    const auto index = standardAlphabet.find(last);
    if (index == std::string_view::npos) {
        return;
    }
    // Two leftover characters carry one byte (4 spare bits), three carry two (2 spare bits).
    const std::size_t keptMask = leftover == 2 ? 0x30 : 0x3C;
    last = standardAlphabet[index & keptMask];
}

} // namespace

std::optional<Bytes> decodeBase64(std::string_view text)
{
    std::string normalized = UnicodeText::removeWhiteSpace(text);
    for (char& c : normalized) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    while (normalized.size() % 4 != 0) {
        normalized += '=';
    }
    clearSpareBits(normalized);
    return Base64::decode(normalized);
}

std::vector<OTPAuthURI> urisFromPayload(ByteView payload)
{
    std::vector<OTPAuthURI> accounts;
    ProtobufReader reader(payload);
    while (!reader.atEnd()) {
        const auto key = reader.readKey();
        if (key.fieldNumber == entryFieldNumber && key.wireType == WireType::lengthDelimited) {
            if (auto account = otpParameters(reader.readLengthDelimited())) {
                accounts.push_back(std::move(*account));
            }
        } else {
            reader.skip(key.wireType);
        }
    }
    return accounts;
}

std::vector<OTPAuthURI> urisFromMigrationURI(std::string_view text)
{
    constexpr std::string_view scheme = "otpauth-migration://";
    const std::string trimmed = UnicodeText::trimWhitespaceAndNewlines(text);
    if (!UnicodeText::lowercased(trimmed).starts_with(scheme)) {
        throw Error(Error::Case::notMigrationURI);
    }
    const auto components = URIComponents::parse(trimmed);
    if (!components) {
        throw Error(Error::Case::notMigrationURI);
    }

    const URIQueryItem* dataItem = nullptr;
    if (components->queryItems) {
        for (auto item = components->queryItems->rbegin(); item != components->queryItems->rend();
             ++item) {
            if (UnicodeText::lowercased(item->name) == "data") {
                dataItem = &*item;
                break;
            }
        }
    }
    if (dataItem == nullptr || !dataItem->value
        || UnicodeText::trimWhitespaceAndNewlines(*dataItem->value).empty()) {
        throw Error(Error::Case::missingData);
    }

    const auto payload = decodeBase64(*dataItem->value);
    if (!payload) {
        throw Error(Error::Case::invalidData);
    }
    auto accounts = urisFromPayload(*payload);
    if (accounts.empty()) {
        throw Error(Error::Case::noTOTPAccounts);
    }
    return accounts;
}

} // namespace GoogleAuthenticatorMigration

} // namespace tallykeep
