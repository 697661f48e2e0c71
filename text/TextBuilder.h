// SPDX-License-Identifier: GPL-3.0-or-later
// Collects visible text: white space collapsed, blocks on their own lines, no empty lines.
#pragma once

#include "text/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

class TextBuilder {
public:
    // Appends valid UTF-8 text. keepLines: line ends in the text start new lines (pre, plain text).
    void append(const char* data, size_t size, bool keepLines = false);
    void append(std::string_view text, bool keepLines = false) { append(text.data(), text.size(), keepLines); }
    void appendCodePoint(uint32_t cp)
    {
        std::string utf8;
        utf8::appendCodePoint(utf8, cp);
        append(utf8);
    }
    void space() { m_pendingSpace = true; }
    void lineBreak() { m_pendingBreak = true; }
    void reserve(size_t bytes) { m_out.reserve(bytes); }
    std::string& result() { return m_out; }

private:
    void beforeVisible()
    {
        if (m_pendingBreak) {
            if (!m_out.empty())
                m_out += '\n';
        } else if (m_pendingSpace && !m_out.empty() && m_out.back() != '\n') {
            m_out += ' ';
        }
        m_pendingBreak = m_pendingSpace = false;
    }

    std::string m_out;
    bool m_pendingSpace = false;
    bool m_pendingBreak = false;
};

} // namespace text
