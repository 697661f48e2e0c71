// SPDX-License-Identifier: GPL-3.0-or-later
// Collects visible text: white space collapsed, blocks on their own lines, no empty lines.
#include "text/TextBuilder.h"

namespace text {

void TextBuilder::append(const char* data, size_t size, bool keepLines)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    while (p < end) {
        const unsigned char* run = p;
        while (p < end && *p > 0x20 && *p < 0x7F)
            ++p;
        if (p > run) {
            beforeVisible();
            m_out.append(reinterpret_cast<const char*>(run), size_t(p - run));
            continue;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            if (keepLines && (c == '\n' || c == '\r')) {
                m_pendingBreak = true;
            } else if (c != 0 && c != 0x7F) {
                m_pendingSpace = true; // blanks and other control characters
            }
            ++p;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (len > size_t(end - p))
            len = size_t(end - p);
        const unsigned char b1 = len > 1 ? p[1] : 0;
        const unsigned char b2 = len > 2 ? p[2] : 0;
        enum { Visible, Blank, Invisible, NewLine } what = Visible;
        if (c == 0xC2) {
            if (b1 == 0xA0 || (b1 >= 0x80 && b1 <= 0x9F))
                what = Blank; // no-break space, C1 controls
            else if (b1 == 0xAD)
                what = Invisible; // soft hyphen
        } else if (c == 0xE2 && b1 == 0x80) {
            if (b2 <= 0x8A || b2 == 0xAF)
                what = Blank; // en/em/thin/... spaces
            else if (b2 <= 0x8F || (b2 >= 0xAA && b2 <= 0xAE))
                what = Invisible; // zero width, direction marks
            else if (b2 == 0xA8 || b2 == 0xA9)
                what = keepLines ? NewLine : Blank;
        } else if (c == 0xE2 && b1 == 0x81) {
            if (b2 == 0x9F)
                what = Blank;
            else if (b2 >= 0xA0 && b2 <= 0xAF)
                what = Invisible; // word joiner, invisible operators
        } else if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) {
            what = Blank; // ideographic space
        } else if (c == 0xEF && b1 == 0xBB && b2 == 0xBF) {
            what = Invisible; // zero width no-break space / stray byte order mark
        }
        if (what == Visible) {
            beforeVisible();
            m_out.append(reinterpret_cast<const char*>(p), len);
        } else if (what == Blank) {
            m_pendingSpace = true;
        } else if (what == NewLine) {
            m_pendingBreak = true;
        }
        p += len;
    }
}

} // namespace text
