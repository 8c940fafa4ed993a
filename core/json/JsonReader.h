// JsonReader: a strict RFC 8259 reader for records read on hot paths, where building
// nlohmann-json's tree costs more than the work it serves (a share manifest is verified on every
// read of a shared vault). It takes exactly the texts Json::parse takes (white space, escapes,
// any member order, unknown members, a leading byte-order mark, nesting up to Json::maxDepth)
// and reads values as the typed Json readers do: null is an absent field, integers are exact,
// byte fields are canonical padded Base64. Every failure is a JsonDecodeError.
//
// The text is checked once, and the start and end of every value noted on the way, so that
// reading members and elements afterwards never scans a value again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Bytes.h"

namespace tallykeep::JsonReader {

class Document;

// One value of a checked document; valid while its document lives.
class Value {
public:
    bool isNull() const noexcept;

    // Calls visit(key, value) for each member, keys with escapes removed, in the order written;
    // a repeated key is visited again, so that the last one counts when the visitor assigns.
    // Throws unless the value is an object.
    template <class Visit> void members(const Visit& visit) const
    {
        requireKind('{');
        std::string unescapedKey;
        for (std::size_t key = firstChild(); key != none; key = nextOf(nextOf(key))) {
            visit(Value(*m_document, key).keyText(unescapedKey), Value(*m_document, nextOf(key)));
        }
    }

    // Throws unless the value is an array.
    template <class Visit> void elements(const Visit& visit) const
    {
        requireKind('[');
        for (std::size_t element = firstChild(); element != none; element = nextOf(element)) {
            visit(Value(*m_document, element));
        }
    }

    std::string text() const;
    std::uint64_t uint64() const;
    std::int64_t int64() const;
    Bytes bytes() const;

private:
    friend class Document;
    friend class Scanner;
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    Value(const Document& document, std::size_t index)
        : m_document(&document)
        , m_index(index)
    {
    }

    std::string_view raw() const;
    bool isEscaped() const;
    // The key's text; only a key with escapes is unescaped, into storage.
    std::string_view keyText(std::string& storage) const;
    void requireKind(char open) const;
    std::size_t firstChild() const;
    std::size_t nextOf(std::size_t index) const;

    const Document* m_document;
    std::size_t m_index;
};

// A whole text, checked completely when made. The text must outlive the document.
class Document {
public:
    explicit Document(std::string_view text);

    Value root() const { return Value(*this, 0); }

private:
    friend class Value;
    friend class Scanner;

    // Every value in the order its first character appears; a container's values follow it, and
    // each value names the next one of the same container.
    struct Node {
        std::size_t start;
        std::size_t end;
        std::size_t next;
        // A string with a backslash; nearly all are without, and then read as they stand.
        bool escaped;
    };

    std::string_view m_text;
    std::vector<Node> m_nodes;
};

} // namespace tallykeep::JsonReader
