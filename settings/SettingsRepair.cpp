// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files as text (UTF-8, ISO-8859-1 lines, UTF-16, any line ends) and the lines set aside from them.
#include "settings/SettingsRepair.h"

#include "settings/DurableFile.h"
#include "text/Utf8.h"

#include <wx/datetime.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/translation.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

const char* const kByteOrderMark = "\xEF\xBB\xBF";

// Whether `bytes` begin with a UTF-16 byte-order mark, and which.
bool utf16Marked(const char* bytes, size_t length, SettingsText::Encoding* encoding)
{
    if (length < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE)
        *encoding = SettingsText::Encoding::Utf16LittleEndian;
    else if (b0 == 0xFE && b1 == 0xFF)
        *encoding = SettingsText::Encoding::Utf16BigEndian;
    else
        return false;
    return true;
}

// The UTF-8 form of UTF-16 text after its byte-order mark; what is not UTF-16 (a lone surrogate, an odd
// last byte) becomes U+FFFD.
std::string utf16ToUtf8(const char* bytes, size_t length, SettingsText::Encoding encoding)
{
    const bool little = encoding == SettingsText::Encoding::Utf16LittleEndian;
    auto unit = [&](size_t at) {
        const auto b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<uint32_t>(little ? b0 | b1 << 8 : b1 | b0 << 8);
    };
    std::string out;
    out.reserve(length);
    size_t at = 2;
    for (; at + 1 < length; at += 2) {
        const uint32_t u = unit(at);
        if (u >= 0xD800 && u < 0xDC00 && at + 3 < length) {
            const uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                utf8::appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000)
            out += utf8::kReplacement;
        else
            utf8::appendCodePoint(out, u);
    }
    if (at < length)
        out += utf8::kReplacement;
    return out;
}

bool isControlChar(wxUniChar c)
{
    const auto v = c.GetValue();
    return (v < 0x20 && v != '\t') || v == 0x7f;
}

// Whether the settings library reads the line (the text after decoding, without its line end)
// without an error or an assertion. The common shapes are recognised here; anything unusual is
// handed to the library itself, alone, so that it decides.
bool libraryReadsLine(const wxString& line)
{
    wxString t = line;
    t.Trim(false).Trim(true);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return true;
    if (t.Find('\\') == wxNOT_FOUND && t[0] != '[' && t[0] != '=') {
        const int eq = t.Find('=');
        if (eq != wxNOT_FOUND && !t.Left(eq).Trim(true).empty())
            return true;
    }
    const wxScopedCharBuffer utf8 = line.utf8_str();
    wxMemoryInputStream in(utf8.data(), utf8.length());
    LibraryLogCapture capture;
    wxFileConfig probe(in, wxConvUTF8);
    return !capture.refused;
}

// How many of the lines set aside a log line quotes.
constexpr size_t kQuotedLines = 3;

// `list` with `item` added after it, in a list that goes on.
wxString listed(const wxString& list, const wxString& item)
{
    // TRANSLATORS: adds an item to a list, e.g. of line numbers: %1$s is the list so far, %2$s the item.
    return list.empty() ? item : wxString::Format(_("%1$s, %2$s"), list, item);
}

// `list` and `more` more of the same.
wxString andMore(const wxString& list, size_t more)
{
    // TRANSLATORS: ends a list that is too long to show whole: %1$s is the list shown, %2$zu how many items
    // are left out.
    return wxString::Format(wxPLURAL("%1$s and %2$zu more", "%1$s and %2$zu more", static_cast<unsigned>(more)), list,
                            more);
}

// "3, 7 and 9" (at most `shown` numbers, then "and N more").
wxString lineNumbers(const std::vector<size_t>& numbers, size_t shown = 10)
{
    wxString out;
    for (size_t i = 0; i < numbers.size() && i < shown; ++i) {
        const wxString number = wxString::Format("%zu", numbers[i]);
        if (i > 0 && i + 1 == numbers.size())
            // TRANSLATORS: the last item of a list, e.g. of line numbers: %1$s is the list so far, %2$s the item.
            out = wxString::Format(_("%1$s and %2$s"), out, number);
        else
            out = listed(out, number);
    }
    if (numbers.size() > shown)
        out = andMore(out, numbers.size() - shown);
    return out;
}

// "2 lines that the settings library cannot read (line 1 "x", line 4 "y")"
wxString setAsideLines(const SettingsText& text)
{
    // TRANSLATORS: what a settings file has, shown in "Settings file F has ...": %1$zu is how many lines,
    // %2$s which ones, e.g. 'line 1 "x", line 4 "y"'.
    return wxString::Format(wxPLURAL("%1$zu line that the settings library cannot read (%2$s)",
                                     "%1$zu lines that the settings library cannot read (%2$s)",
                                     static_cast<unsigned>(text.setAside.size())),
                            text.setAside.size(), text.quotedSetAside);
}

wxString damagedCopyName(const wxString& path)
{
    const wxString stamp = wxDateTime::Now().Format(".damaged-%Y%m%d-%H%M%S");
    wxString copy = path + stamp;
    for (int n = 2; wxFileName::Exists(copy, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW); ++n)
        copy = path + stamp + wxString::Format("-%d", n);
    return copy;
}

bool copyAside(const wxString& path, wxString* copy)
{
    *copy = damagedCopyName(path);
    wxLogNull quiet;
    return wxCopyFile(path, *copy, false);
}

// "Settings file F is UTF-16 (little-endian) with a byte-order mark: it was read as such, and ..."
wxString unusualFormMessage(const wxString& path, const SettingsText& text, bool rewritten)
{
    if (text.encoding == SettingsText::Encoding::Utf8) {
        // TRANSLATORS: %s is the settings file's name. CR and LF are the line end characters.
        return wxString::Format(rewritten ? _("Settings file %s has lines that end in a CR alone: it was read as such, "
                                              "and what was kept of it was written with LF line ends.")
                                          : _("Settings file %s has lines that end in a CR alone: it was read as such, "
                                              "and the file will be written with LF line ends at the next save."),
                                path);
    }
    const bool little = text.encoding == SettingsText::Encoding::Utf16LittleEndian;
    // TRANSLATORS: the byte order of a UTF-16 file, shown in "Settings file F is UTF-16 (little-endian) with a
    // byte-order mark".
    const wxString order = little ? _("little-endian") : _("big-endian");
    if (text.crOnlyLineEnds)
        // TRANSLATORS: %1$s is the settings file's name, %2$s its byte order ("little-endian" or "big-endian").
        // CR and LF are the line end characters.
        return wxString::Format(rewritten ? _("Settings file %1$s is UTF-16 (%2$s) with a byte-order mark and has "
                                              "lines that end in a CR alone: it was read as such, and what was kept of "
                                              "it was written as UTF-8 with LF line ends.")
                                          : _("Settings file %1$s is UTF-16 (%2$s) with a byte-order mark and has "
                                              "lines that end in a CR alone: it was read as such, and the file will be "
                                              "written as UTF-8 with LF line ends at the next save."),
                                path, order);
    // TRANSLATORS: %1$s is the settings file's name, %2$s its byte order ("little-endian" or "big-endian").
    return wxString::Format(rewritten ? _("Settings file %1$s is UTF-16 (%2$s) with a byte-order mark: it was read as "
                                          "such, and what was kept of it was written as UTF-8.")
                                      : _("Settings file %1$s is UTF-16 (%2$s) with a byte-order mark: it was read as "
                                          "such, and the file will be written as UTF-8 at the next save."),
                            path, order);
}

} // namespace

size_t SettingsTextConv::ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const
{
    if (srcLen == wxNO_LEN)
        srcLen = std::strlen(src) + 1; // the terminator is converted too, as the base class does
    std::string decoded;
    SettingsText::Encoding encoding;
    if (utf16Marked(src, srcLen, &encoding)) {
        decoded = utf16ToUtf8(src, srcLen, encoding);
        src = decoded.data();
        srcLen = decoded.size();
    }
    size_t at = 0;
    if (srcLen >= 3 && std::memcmp(src, kByteOrderMark, 3) == 0)
        at = 3;
    std::wstring out;
    while (at < srcLen) {
        const char* nl = static_cast<const char*>(std::memchr(src + at, '\n', srcLen - at));
        const size_t end = nl ? static_cast<size_t>(nl - src) + 1 : srcLen;
        const size_t n = end - at;
        const size_t wide = wxConvUTF8.ToWChar(nullptr, 0, src + at, n);
        if (wide != wxCONV_FAILED) {
            const size_t old = out.size();
            out.resize(old + wide);
            wxConvUTF8.ToWChar(&out[old], wide, src + at, n);
        } else {
            for (size_t i = at; i < end; ++i)
                out += static_cast<wchar_t>(static_cast<unsigned char>(src[i]));
        }
        at = end;
    }
    if (dst) {
        if (dstLen < out.size())
            return wxCONV_FAILED;
        std::copy(out.begin(), out.end(), dst);
    }
    return out.size();
}

size_t SettingsTextConv::FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const
{
    return wxConvUTF8.FromWChar(dst, dstLen, src, srcLen);
}

SettingsText readSettingsText(const std::string& bytes)
{
    SettingsText result;
    std::string decoded;
    std::string_view content = bytes;
    if (utf16Marked(bytes.data(), bytes.size(), &result.encoding)) {
        decoded = utf16ToUtf8(bytes.data(), bytes.size(), result.encoding);
        content = decoded;
    }

    size_t at = 0;
    for (size_t number = 1; at < content.size(); ++number) {
        // A line ends in LF, CR LF, or a CR alone.
        const size_t eol = content.find_first_of("\r\n", at);
        size_t end = content.size();
        bool crAlone = false;
        if (eol != std::string_view::npos) {
            const bool crLf = content[eol] == '\r' && eol + 1 < content.size() && content[eol + 1] == '\n';
            crAlone = content[eol] == '\r' && !crLf;
            end = eol + (crLf ? 2 : 1);
        }
        const std::string_view raw = content.substr(at, end - at);
        const size_t textStart = number == 1 && raw.substr(0, 3) == kByteOrderMark ? 3 : 0;
        size_t textEnd = raw.size();
        while (textEnd > textStart && (raw[textEnd - 1] == '\n' || raw[textEnd - 1] == '\r'))
            --textEnd;
        const std::string_view text = raw.substr(textStart, textEnd - textStart);
        const bool isUtf8 = utf8::isValid(text);
        const wxString line =
            isUtf8 ? wxString::FromUTF8(text.data(), text.size()) : wxString::From8BitData(text.data(), text.size());
        const bool readable = std::none_of(line.begin(), line.end(), isControlChar) && libraryReadsLine(line);
        if (readable) {
            if (crAlone) {
                result.crOnlyLineEnds = true;
                result.kept.append(raw.substr(0, raw.size() - 1)).append("\n");
            } else {
                result.kept.append(raw);
            }
            if (!isUtf8)
                result.latin1.push_back(number);
        } else {
            result.setAside.push_back(number);
            if (result.setAside.size() <= kQuotedLines) {
                wxString shown = line.Left(40);
                std::replace_if(shown.begin(), shown.end(), isControlChar, wxUniChar('?'));
                result.quotedSetAside =
                    // TRANSLATORS: a line of a settings file: %1$zu is its number, %2$s its start.
                    listed(result.quotedSetAside, wxString::Format(_("line %1$zu \"%2$s\""), number, shown));
            }
        }
        at = end;
    }
    if (result.setAside.size() > kQuotedLines) {
        const size_t more = result.setAside.size() - kQuotedLines;
        result.quotedSetAside = wxString::Format(
            // TRANSLATORS: ends a list of lines too long to show whole: %1$s is the lines shown, e.g. 'line 1 "x", line
            // 4 "y"'; %2$zu how many more there are; %3$s their numbers, e.g. "5, 8 and 9".
            wxPLURAL("%1$s and %2$zu more (line %3$s)", "%1$s and %2$zu more (line %3$s)", static_cast<unsigned>(more)),
            result.quotedSetAside, more,
            lineNumbers(std::vector<size_t>(result.setAside.begin() + kQuotedLines, result.setAside.end())));
    }
    return result;
}

bool repairUserFile(const wxString& path, wxArrayString* problems, std::string* kept)
{
    kept->clear();
    if (!wxFileName::FileExists(path))
        return true;
    std::string content;
    wxString error;
    if (!readWholeFile(path, &content, &error)) {
        // TRANSLATORS: %1$s is the settings file's name, %2$s the system's reason.
        problems->push_back(wxString::Format(_("Settings file %1$s cannot be read (%2$s); starting with default "
                                               "settings, and changes will not be saved."),
                                             path, error));
        return false;
    }

    SettingsText text = readSettingsText(content);
    bool rewritten = false;
    if (!text.setAside.empty()) {
        const wxString what = setAsideLines(text);
        wxString copy;
        if (!copyAside(path, &copy)) {
            problems->push_back(wxString::Format(
                // TRANSLATORS: %1$s is the settings file's name; %2$s the lines, e.g. '1 line that the settings library
                // cannot read (line 3 "x")'; %3$s the copy's file name; %4$s the system's reason.
                _("Settings file %1$s has %2$s; they could not be set aside because a copy could not be written as "
                  "%3$s (%4$s). The file is left as it is and the other values are used."),
                path, what, copy, wxSysErrorMsgStr()));
        } else if (!writeFileDurably(path, text.kept, &error)) {
            problems->push_back(wxString::Format(
                // TRANSLATORS: %1$s is the settings file's name; %2$s the lines, e.g. '1 line that the settings library
                // cannot read (line 3 "x")'; %3$s the copy's file name; %4$s the system's reason.
                _("Settings file %1$s has %2$s; a copy of the file was kept as %3$s, but the file could not be "
                  "rewritten without them (%4$s). The other values are used."),
                path, what, copy, error));
        } else {
            rewritten = true;
            // TRANSLATORS: %1$s is the settings file's name; %2$s the lines, e.g. '1 line that the settings library
            // cannot read (line 3 "x")'; %3$s the copy's file name.
            problems->push_back(wxString::Format(_("Settings file %1$s had %2$s: they were set aside, and the whole "
                                                   "file was kept as %3$s. Every other value is used."),
                                                 path, what, copy));
        }
    }
    if (!text.latin1.empty())
        problems->push_back(wxString::Format(
            // TRANSLATORS: %1$s is the settings file's name, %2$s the line numbers, e.g. "3 and 5".
            wxPLURAL("Settings file %1$s is not all UTF-8: line %2$s was read as ISO-8859-1, and the file will be "
                     "written as UTF-8 at the next save.",
                     "Settings file %1$s is not all UTF-8: line %2$s were read as ISO-8859-1, and the file will be "
                     "written as UTF-8 at the next save.",
                     static_cast<unsigned>(text.latin1.size())),
            path, lineNumbers(text.latin1)));
    if (text.unusualForm())
        problems->push_back(unusualFormMessage(path, text, rewritten));
    *kept = std::move(text.kept);
    return true;
}

wxString setAsideBeforeSave(const wxString& path, const SettingsText& text)
{
    const wxString what = setAsideLines(text);
    wxString copy;
    if (!copyAside(path, &copy))
        // TRANSLATORS: %1$s is the settings file's name; %2$s the lines, e.g. '1 line that the settings library
        // cannot read (line 3 "x")'; %3$s the copy's file name; %4$s the system's reason.
        return wxString::Format(_("Settings file %1$s had %2$s when it was read again to save; they were dropped, "
                                  "and a copy of the file could not be kept as %3$s (%4$s)."),
                                path, what, copy, wxSysErrorMsgStr());
    // TRANSLATORS: %1$s is the settings file's name; %2$s the lines, e.g. '1 line that the settings library cannot
    // read (line 3 "x")'; %3$s the copy's file name.
    return wxString::Format(_("Settings file %1$s had %2$s when it was read again to save: they were set aside, and "
                              "the whole file was kept as %3$s."),
                            path, what, copy);
}

LibraryLogCapture* LibraryLogCapture::s_active = nullptr;

LibraryLogCapture::LibraryLogCapture() : m_previousLog(wxLog::SetActiveTarget(this))
{
    m_outer = s_active;
    s_active = this;
    m_previousAssert = wxSetAssertHandler(&LibraryLogCapture::onAssert);
}

LibraryLogCapture::~LibraryLogCapture()
{
    wxSetAssertHandler(m_previousAssert);
    s_active = m_outer;
    wxLog::SetActiveTarget(m_previousLog);
}

// The message alone, without the time stamp and level that formatting would add.
void LibraryLogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    if (level <= wxLOG_Warning)
        lines.push_back(msg);
    if (level <= wxLOG_Error)
        refused = true;
}

void LibraryLogCapture::onAssert(const wxString&, int, const wxString&, const wxString& cond, const wxString& msg)
{
    s_active->lines.push_back(
        // TRANSLATORS: %s is the library's own account of the line, for whoever looks into it.
        wxString::Format(_("the settings library refused a line (%s)"), cond + (msg.empty() ? "" : " " + msg)));
    s_active->refused = true;
}
