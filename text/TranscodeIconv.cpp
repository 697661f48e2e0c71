// SPDX-License-Identifier: GPL-3.0-or-later
// Character set conversion through iconv (every POSIX system).
#include "text/Transcode.h"

#include "text/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace text {

// Feeds the input to iconv through a 64 KiB buffer, gathers the output in a local string and
// appends that to out through utf8::appendValid. Nothing touches out before that last step, so
// both early returns leave it as it was. Invalid bytes don't stop the loop; a character cut off at
// the end does.
bool transcodeToUtf8(std::string_view in, const std::string& name, std::string& out)
{
    if (name.empty())
        return false;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    const size_t unit = name.rfind("UTF-16", 0) == 0 ? 2 : 1;
    const bool windows1252 = name == kWindows1252;
    std::string converted;
    converted.reserve(in.size() + in.size() / 2);
    std::vector<char> buffer(64 * 1024);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        converted.append(buffer.data(), size_t(dst - buffer.data()));
        // E2BIG only means the buffer is full: src has already moved on, so the next round resumes
        // there.
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        if (errno != EILSEQ) {
            converted += utf8::kReplacement;
            break; // EINVAL: the input ends inside a character
        }
        if (windows1252)
            utf8::appendCodePoint(converted, static_cast<unsigned char>(*src));
        else
            converted += utf8::kReplacement;
        // Skipping a whole two-byte unit keeps UTF-16 input aligned.
        const size_t skip = std::min(unit, srcLeft);
        src += skip;
        srcLeft -= skip;
    }
    // A null input makes iconv write out whatever it still holds back.
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    converted.append(buffer.data(), size_t(dst - buffer.data()));
    iconv_close(cd);
    utf8::appendValid(out, converted);
    return true;
}

} // namespace text
