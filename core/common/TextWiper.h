// TextWiper: wipes an ordinary string that held key material when it goes out of scope, for the
// texts that library functions return as std::string.
#pragma once

#include <string>

#include "common/Bytes.h"

namespace tallykeep {

class TextWiper {
public:
    explicit TextWiper(std::string& text)
        : m_text(text)
    {
    }
    ~TextWiper() { wipeMemory(m_text.data(), m_text.size()); }
    TextWiper(const TextWiper&) = delete;
    TextWiper& operator=(const TextWiper&) = delete;

private:
    std::string& m_text;
};

} // namespace tallykeep
