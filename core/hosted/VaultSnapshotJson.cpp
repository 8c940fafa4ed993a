// VaultSnapshotJson: the snapshot body, written directly and read with the strict JSON reader. A
// snapshot is nearly all one long Base64 text, which the reader scans in runs where the general
// JSON codec lexes a character at a time. It accepts exactly what the codec and its typed readers
// accept (strict RFC 8259 JSON, valid UTF-8, the codec's depth and size limits, the last of
// repeated keys, a revision that is an exact unsigned 64-bit integer), which the fuzz target
// checks against an independent reading.
#include "hosted/VaultSnapshotJson.h"

#include <optional>

#include "common/Base64.h"
#include "json/Json.h"
#include "json/JsonReader.h"

namespace tallykeep::VaultSnapshotJson {

std::string encode(std::uint64_t revision, ByteView ciphertext)
{
    // What the JSON codec writes for this record: sorted keys, no white space, "/" as "\/"
    // (Base64 holds no other character that needs escaping).
    const std::string base64 = Base64::encode(ciphertext);
    std::string body;
    body.reserve(2 * base64.size() + 48);
    body += R"({"ciphertext":")";
    std::size_t start = 0;
    for (std::size_t slash = base64.find('/'); slash != std::string::npos;
         slash = base64.find('/', start)) {
        body.append(base64, start, slash - start);
        body += "\\/";
        start = slash + 1;
    }
    body.append(base64, start);
    body += R"(","revision":)";
    body += std::to_string(revision);
    body += '}';
    return body;
}

Body decode(std::string_view text, std::size_t maxSize)
{
    if (text.size() > maxSize) {
        throw JsonDecodeError();
    }
    const JsonReader::Document document(text);
    std::optional<JsonReader::Value> revision;
    std::optional<JsonReader::Value> ciphertext;
    // Assigning keeps the last of a repeated key, as the codec does; a null value is absent.
    document.root().members([&](std::string_view key, JsonReader::Value member) {
        if (key == "revision") {
            revision = member;
        } else if (key == "ciphertext") {
            ciphertext = member;
        }
    });
    if (!revision || revision->isNull() || !ciphertext || ciphertext->isNull()) {
        throw JsonDecodeError();
    }
    return Body { revision->uint64(), ciphertext->bytes() };
}

} // namespace tallykeep::VaultSnapshotJson
