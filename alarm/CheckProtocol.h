// SPDX-License-Identifier: GPL-3.0-or-later
// The lines the GUI and the check program exchange. No GUI dependencies.
//
// Lines of UTF-8 text ending in "\n"; fields separated by TAB; in each field "\" is written "\\",
// TAB "\t", LF "\n" and CR "\r".
//
// Request, GUI -> check program on its stdin, which is then closed. The conditions come newest
// first, as stored, enabled or not:
//   belfrost-check-request  2
//   budget     <seconds, decimal>
//   detail                     (optional: "Check Now" of one condition, see below)
//   count      present | missing
//   condition  <index> <enabled 0|1> <hr> <min> <completeCancellation 0|1> <match 0|1> <spent 0|1>
//              <url> <text>                                                          (one line)
//   end
//
// Events, check program -> GUI on its stdout, one line each; the result line is the last:
//   log     <text>                       a log-pane text, beginning with "\n"
//   label   <text>                       the alarm-state label, on red
//   fetch   <index> ok|failed <reason>
//   result  match <index> <notChecked>   the condition found; what it does is the GUI's own list's
//   result  nomatch <notChecked>
//   result  countmissing
//   answer  <reached 0|1> <reason> <match 0|1> <found 0|1> <line> <looseMatch> <firstLines>
//           <builtByScript 0|1>          (detail only; one line)
//
// A detail request holds one condition, which is checked whether enabled or not, fetched once
// (no retries: the user is waiting), and answered with an answer line before the result.
#pragma once

#include "alarm/CheckAnswer.h"
#include "alarm/ConditionCheck.h"

#include <wx/confbase.h>
#include <wx/string.h>

#include <vector>

namespace check_protocol {
constexpr const char* kRequestMagic = "belfrost-check-request";
constexpr int kVersion = 2;
} // namespace check_protocol

// One field escaped for a line, and back; unescapeField fails on a raw TAB, LF or CR, a lone
// backslash at the end or an unknown escape.
wxString escapeField(const wxString& field);
bool unescapeField(const wxString& escaped, wxString* field);

// Joins escaped fields with TABs and ends the line with "\n".
wxString protocolLine(const std::vector<wxString>& fields);
// Splits one line (without its "\n") into unescaped fields; false when a field is malformed.
bool splitProtocolLine(const wxString& line, std::vector<wxString>* fields);

struct CheckRequest {
    double budgetSeconds = kCheckBudgetSeconds;
    bool detail = false;
    bool countFound = true;
    std::vector<ConditionRecord> conditions; // newest first

    // The request for the conditions stored in `config` now.
    static CheckRequest forStore(wxConfigBase& config, double budgetSeconds);
    // "Check Now": one condition, checked whether it is enabled or not.
    static CheckRequest forDetail(const CancellationCondition& condition, double budgetSeconds);
};

wxString encodeCheckRequest(const CheckRequest& request);
// Reads a whole request; on failure *error says what was wrong with it.
bool decodeCheckRequest(const wxString& text, CheckRequest* request, wxString* error);

struct CheckEvent {
    enum class Kind { Log, Label, Fetch, Result, Answer };
    Kind kind = Kind::Log;
    wxString text;          // Log, Label: the text; Fetch: the failure reason (empty when ok)
    int index = -1;         // Fetch: the condition
    bool fetchOk = false;   // Fetch
    CheckResult result;     // Result: the kind, the index and the count of conditions not heard
    CheckAnswer answer;     // Answer
};

wxString logEventLine(const wxString& text);
wxString labelEventLine(const wxString& text);
wxString fetchEventLine(int index, bool ok, const wxString& reason);
wxString resultEventLine(const CheckResult& result);
wxString answerEventLine(const CheckAnswer& answer);
// Parses one event line (without its "\n"); false when it is not a well-formed event.
bool decodeCheckEvent(const wxString& line, CheckEvent* event);
