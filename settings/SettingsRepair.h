// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files read as text, and the repair of lines the settings library cannot read. No GUI dependencies.
#pragma once

#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <string>
#include <vector>

// How the settings files are read and written: a file that begins with a UTF-16 byte-order mark is
// UTF-16; otherwise a leading UTF-8 byte-order mark is skipped, and each line is read as UTF-8 where it
// is valid UTF-8 and as ISO-8859-1 (the library's own fallback) where it is not, line by line, so that
// one line saved by an older editor does not change how the others read. Everything is written as UTF-8.
class SettingsTextConv : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override;
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen = wxNO_LEN) const override;
    wxMBConv* Clone() const override { return new SettingsTextConv; }
};

// What a settings file holds, line by line, and what could not be kept of it.
struct SettingsText {
    enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };
    Encoding encoding = Encoding::Utf8;
    bool crOnlyLineEnds = false;  // some lines end in a CR alone
    std::string kept;             // the lines the library reads, as they were; in UTF-8 where the file was
                                  // UTF-16, and ending in LF where they ended in a CR alone
    std::vector<size_t> setAside; // the numbers of the lines it does not read
    std::vector<size_t> latin1;   // the numbers of the lines read as ISO-8859-1
    wxString quotedSetAside;      // the first few lines set aside, as they read

    // Whether the file is in a form the next save changes (UTF-16, lines ending in a CR alone).
    bool unusualForm() const { return encoding != Encoding::Utf8 || crOnlyLineEnds; }
};

// Splits the bytes of a settings file into lines and sorts out those the settings library would refuse
// (it would assert on them or report an error, or they are not text).
SettingsText readSettingsText(const std::string& bytes);

// Before the store parses the user's file: lines the library cannot read are set aside (the whole file
// is copied beside it and the live file keeps every other line), and what was found is appended to
// *problems, one line each. *kept is set to the text the file holds afterwards, without what the library
// cannot read (empty when there is no file). Returns false when the file exists but cannot be read.
bool repairUserFile(const wxString& path, wxArrayString* problems, std::string* kept);

// Copies the file at `path` (holding `text`, which has lines set aside) beside it, for a save that is
// about to replace it without those lines. Returns the log line that says so.
wxString setAsideBeforeSave(const wxString& path, const SettingsText& text);

// Collects what the settings library logs and asserts while a file is parsed, instead of letting it pop up.
class LibraryLogCapture : public wxLog {
public:
    LibraryLogCapture();
    ~LibraryLogCapture() override;
    LibraryLogCapture(const LibraryLogCapture&) = delete;
    LibraryLogCapture& operator=(const LibraryLogCapture&) = delete;

    wxArrayString lines;  // warnings and errors, one line each
    bool refused = false; // an error or an assertion: something was not read

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    static void onAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg);

    static LibraryLogCapture* s_active;
    LibraryLogCapture* m_outer = nullptr;
    wxLog* m_previousLog;
    wxAssertHandler_t m_previousAssert;
};
