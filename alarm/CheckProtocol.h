// The lines the GUI and the check program exchange. No GUI dependencies.
//
// Lines of UTF-8 text ending in "\n"; fields separated by TAB; in each field "\" is written "\\",
// TAB "\t", LF "\n" and CR "\r".
//
// Request, GUI -> check program on its stdin, which is then closed:
//   belfrost-check-request  2
//   budget     <seconds, decimal>
//   detail                     (optional: "Check Now" of one condition, see below)
//   count      <n> | missing
//   condition  <index> <enabled 0|1> <hr> <min> <completeCancellation 0|1> <match 0|1> <url> <text>   (any number)
//   end
//
// Events, check program -> GUI on its stdout, one line each; the result line is the last:
//   log     <text>                       a log-pane text, beginning with "\n"
//   label   <text>                       the alarm-state label, on red
//   fetch   <index> ok|failed <reason>
//   result  match <index> <delayMinutes> <completeCancellation 0|1> <notChecked> <description>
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

struct StoredCondition {
    int index = -1;
    CancellationCondition condition{false, -1, -1, wxString(), wxString()};
};

struct CheckRequest {
    double budgetSeconds = kCheckBudgetSeconds;
    bool detail = false;
    bool countFound = false;
    int count = 0;
    std::vector<StoredCondition> conditions;
};

// The request for the conditions stored in `config` now: the count and every stored index.
wxString encodeCheckRequest(wxConfigBase& config, double budgetSeconds);
// The detail request for one condition ("Check Now"), checked whether it is enabled or not.
wxString encodeDetailRequest(const CancellationCondition& condition, double budgetSeconds);
// Reads a whole request; on failure *error says what was wrong with it.
bool decodeCheckRequest(const wxString& text, CheckRequest* request, wxString* error);
// Writes the request's count and conditions into an empty store, as the GUI's store had them.
void writeRequestToConfig(const CheckRequest& request, wxConfigBase& config);

struct CheckEvent {
    enum class Kind { Log, Label, Fetch, Result, Answer };
    Kind kind = Kind::Log;
    wxString text;          // Log, Label: the text; Fetch: the failure reason (empty when ok)
    int index = -1;         // Fetch: the condition
    bool fetchOk = false;   // Fetch
    CheckResult result;     // Result
    CheckAnswer answer;     // Answer
};

wxString logEventLine(const wxString& text);
wxString labelEventLine(const wxString& text);
wxString fetchEventLine(int index, bool ok, const wxString& reason);
wxString resultEventLine(const CheckResult& result);
wxString answerEventLine(const CheckAnswer& answer);
// Parses one event line (without its "\n"); false when it is not a well-formed event.
bool decodeCheckEvent(const wxString& line, CheckEvent* event);
