// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading the request and event lines of the check program.
#include "alarm/CheckProtocol.h"

#include "conditions/ConditionList.h"
#include "settings/Settings.h"

#include <wx/arrstr.h>
#include <wx/wxcrt.h>

#include <cmath>

namespace {

// The protocol writes a bool as one digit, which readFlag reads back; both must change together.
wxString flag(bool value)
{
    return value ? "1" : "0";
}

// Takes only "0" or "1", so "true", "01" or an empty field makes the line malformed instead of
// counting as false. *value is left alone on failure.
bool readFlag(const wxString& field, bool* value)
{
    if (field != "0" && field != "1")
        return false;
    *value = field == "1";
    return true;
}

// The stored numbers of the match modes, and nothing else.
bool readMatch(const wxString& field, MatchMode* mode)
{
    bool loose = false;
    if (!readFlag(field, &loose))
        return false;
    *mode = loose ? MatchMode::Loose : MatchMode::Exact;
    return true;
}

// Inverse of readMatch: Loose is written as 1 and Exact as 0.
wxString matchField(MatchMode mode)
{
    return flag(mode == MatchMode::Loose);
}

// Without the test of the first character, " 5" and "+5" would pass. ToInt then refuses what is
// not a number to its end, such as "5x" or a lone "-".
bool readInt(const wxString& field, int* value)
{
    // ToInt also takes leading blanks and a '+'; a field holds the number alone.
    return !field.empty() && (field[0] == '-' || wxIsdigit(field[0])) && field.ToInt(value);
}

wxString intField(int value)
{
    return wxString::Format("%d", value);
}

} // namespace

// The backslash has to be escaped along with the separators: otherwise a text holding a backslash
// followed by the letter n would come back from unescapeField as a line break.
wxString escapeField(const wxString& field)
{
    wxString out;
    out.reserve(field.length());
    for (wxUniChar c : field) {
        switch (c.GetValue()) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Undoes escapeField and accepts only what it can produce. The result is built in a local, so
// *field is unchanged when this returns false.
bool unescapeField(const wxString& escaped, wxString* field)
{
    wxString out;
    out.reserve(escaped.length());
    for (auto it = escaped.begin(); it != escaped.end(); ++it) {
        const wxUniChar c = *it;
        // escapeField never leaves these three raw, so one here means that the line was not
        // written by it.
        if (c == '\t' || c == '\n' || c == '\r')
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash, so an escape uses up two characters of
        // input. The end has to be tested before *it is read, as a backslash may be the last
        // character.
        if (++it == escaped.end())
            return false;
        switch ((*it).GetValue()) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    *field = out;
    return true;
}

// Escaping happens here, so callers pass plain text; a field escaped beforehand would be escaped
// twice.
wxString protocolLine(const std::vector<wxString>& fields)
{
    wxString line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += escapeField(fields[i]);
    }
    line += '\n';
    return line;
}

// On success there is at least one field, which lets the decoders read f[0] without a size check.
// On failure *fields may hold the fields read before the bad one.
bool splitProtocolLine(const wxString& line, std::vector<wxString>* fields)
{
    fields->clear();
    // No escape character: escaped fields hold no raw TAB, so every TAB separates.
    for (const wxString& raw : wxSplit(line, '\t', '\0')) {
        wxString field;
        if (!unescapeField(raw, &field))
            return false;
        fields->push_back(field);
    }
    // wxSplit gives no field at all for an empty line.
    if (fields->empty())
        fields->push_back(wxString());
    return true;
}

CheckRequest CheckRequest::forStore(wxConfigBase& config, double budgetSeconds)
{
    CheckRequest request;
    request.budgetSeconds = budgetSeconds;
    // Also sets countFound, which tells a store without a count from one that holds no conditions.
    request.conditions = conditionRecords(config, &request.countFound);
    return request;
}

CheckRequest CheckRequest::forDetail(const CancellationCondition& condition, double budgetSeconds)
{
    CheckRequest request;
    request.budgetSeconds = budgetSeconds;
    request.detail = true;
    ConditionRecord record;
    record.index = 0;
    record.condition = condition;
    // Set after the copy, which would overwrite it. Only the record changes; the caller's
    // condition keeps its own setting.
    record.condition.enabled = true;
    request.conditions.push_back(record);
    return request;
}

// decodeCheckRequest reads these lines strictly in this order, and the condition fields by
// position, so a change here needs the same change there and a new kVersion.
wxString encodeCheckRequest(const CheckRequest& request)
{
    wxString text = protocolLine({check_protocol::kRequestMagic, intField(check_protocol::kVersion)});
    // FromCDouble and ToCDouble always use a decimal point, whatever the user's locale; with a
    // decimal comma on one side the number would not be read back.
    text += protocolLine({"budget", wxString::FromCDouble(request.budgetSeconds)});
    if (request.detail)
        text += protocolLine({"detail"});
    text += protocolLine({"count", request.countFound ? "present" : "missing"});
    for (const ConditionRecord& r : request.conditions) {
        const CancellationCondition& c = r.condition;
        text += protocolLine({"condition", intField(r.index), flag(c.enabled), intField(c.hr), intField(c.min),
                              flag(c.completeCancellation), matchField(c.match), flag(r.spent), c.url, c.text});
    }
    text += protocolLine({"end"});
    return text;
}

// Reads line by line with n as the current line, filling a local request. *request is assigned
// only once everything has passed, so a failed call leaves it as it was.
bool decodeCheckRequest(const wxString& text, CheckRequest* request, wxString* error)
{
    // A text cut off in transit usually lacks its last LF; a cut that falls exactly between two
    // lines is caught later by the missing "end".
    if (!text.EndsWith("\n")) {
        *error = "the request does not end with a complete line";
        return false;
    }
    const wxArrayString lines = wxSplit(text.Left(text.length() - 1), '\n', '\0');
    CheckRequest r;
    std::vector<wxString> f;
    size_t n = 0;
    auto fail = [&](const wxString& why) {
        *error = wxString::Format("line %zu: %s", n + 1, why);
        return false;
    };
    // Parses line n into f without moving on, so the same line can be tried again. False both for
    // a malformed line and when no lines are left.
    auto next = [&]() { return n < lines.size() && splitProtocolLine(lines[n], &f); };

    if (!next() || f.size() != 2 || f[0] != check_protocol::kRequestMagic)
        return fail("not a check request");
    // Compared as text, so "02" is refused as well. Checked apart from the magic word, so that a
    // request of another version gets its own message.
    if (f[1] != intField(check_protocol::kVersion))
        return fail("unknown request version " + f[1]);
    ++n;
    // The isfinite test is needed because text such as "nan" can parse as a number, and NaN would
    // pass the test for a negative budget.
    if (!next() || f.size() != 2 || f[0] != "budget" || !f[1].ToCDouble(&r.budgetSeconds) ||
        !std::isfinite(r.budgetSeconds) || r.budgetSeconds < 0)
        return fail("no budget");
    ++n;
    // The line is optional: when it is something else, n stays put and the count check below
    // parses the same line again.
    if (next() && f.size() == 1 && f[0] == "detail") {
        r.detail = true;
        ++n;
    }
    if (!next() || f.size() != 2 || f[0] != "count" || (f[1] != "present" && f[1] != "missing"))
        return fail("no count");
    r.countFound = f[1] == "present";
    ++n;
    // Ends only at "end" or a failure; running out of lines makes next() false and so counts as a
    // malformed line.
    for (;; ++n) {
        if (!next())
            return fail("malformed line");
        if (f.size() == 1 && f[0] == "end")
            break;
        ConditionRecord s;
        CancellationCondition& c = s.condition;
        // Ten fields: the word "condition" and nine values. Because of the short-circuit, the size
        // is known to be right before f[1] to f[9] are read.
        if (f.size() != 10 || f[0] != "condition" || !readInt(f[1], &s.index) || s.index < 0 ||
            !readFlag(f[2], &c.enabled) || !readInt(f[3], &c.hr) || !readInt(f[4], &c.min) ||
            !readFlag(f[5], &c.completeCancellation) || !readMatch(f[6], &c.match) || !readFlag(f[7], &s.spent))
            return fail("bad condition");
        c.url = f[8];
        c.text = f[9];
        r.conditions.push_back(s);
    }
    // n still points at the "end" line, which must be the last: with 5 lines in all, n has to be
    // 4.
    if (n + 1 != lines.size())
        return fail("text after the end");
    if (r.detail && r.conditions.size() != 1)
        return fail("a detail request holds one condition");
    *request = r;
    return true;
}

wxString logEventLine(const wxString& text)
{
    return protocolLine({"log", text});
}

wxString labelEventLine(const wxString& text)
{
    return protocolLine({"label", text});
}

// The reason keeps its place even when empty, since decodeCheckEvent requires four fields.
wxString fetchEventLine(int index, bool ok, const wxString& reason)
{
    return protocolLine({"fetch", intField(index), ok ? "ok" : "failed", reason});
}

wxString resultEventLine(const CheckResult& result)
{
    switch (result.kind) {
    case CheckResult::Kind::Match:
        return protocolLine({"result", "match", intField(result.index), intField(result.notChecked)});
    case CheckResult::Kind::NoMatch:
        return protocolLine({"result", "nomatch", intField(result.notChecked)});
    case CheckResult::Kind::CountMissing:
        // Leaves the switch for the return below it, which also gives every path of the function a
        // value.
        break;
    }
    return protocolLine({"result", "countmissing"});
}

// Nine fields in a fixed order that decodeCheckEvent picks apart by index. Line breaks within
// firstLines are escaped, so the answer stays on one line.
wxString answerEventLine(const CheckAnswer& answer)
{
    return protocolLine({"answer", flag(answer.reached), answer.reason, matchField(answer.mode), flag(answer.found),
                         answer.line, answer.looseMatch, answer.firstLines, flag(answer.builtByScript)});
}

// The first field selects the kind, and each kind demands its exact number of fields. The event is
// built in a local, so *event changes only when the whole line is valid.
bool decodeCheckEvent(const wxString& line, CheckEvent* event)
{
    std::vector<wxString> f;
    if (!splitProtocolLine(line, &f))
        return false;
    CheckEvent e;
    if ((f[0] == "log" || f[0] == "label") && f.size() == 2) {
        e.kind = f[0] == "log" ? CheckEvent::Kind::Log : CheckEvent::Kind::Label;
        e.text = f[1];
    } else if (f[0] == "fetch" && f.size() == 4 && readInt(f[1], &e.index) && (f[2] == "ok" || f[2] == "failed")) {
        e.kind = CheckEvent::Kind::Fetch;
        e.fetchOk = f[2] == "ok";
        e.text = f[3];
    } else if (f[0] == "answer" && f.size() == 9) {
        e.kind = CheckEvent::Kind::Answer;
        CheckAnswer& a = e.answer;
        if (!readFlag(f[1], &a.reached) || !readMatch(f[3], &a.mode) || !readFlag(f[4], &a.found) ||
            !readFlag(f[8], &a.builtByScript))
            return false;
        a.reason = f[2];
        a.line = f[5];
        a.looseMatch = f[6];
        a.firstLines = f[7];
    } else if (f[0] == "result" && f.size() >= 2) {
        // The second field decides how many follow: "match" carries an index and notChecked,
        // "nomatch" only notChecked, "countmissing" nothing. For example, match, 2, 1 means that
        // condition 2 was found with 1 not checked.
        e.kind = CheckEvent::Kind::Result;
        CheckResult& r = e.result;
        if (f[1] == "match" && f.size() == 4) {
            r.kind = CheckResult::Kind::Match;
            if (!readInt(f[2], &r.index) || !readInt(f[3], &r.notChecked))
                return false;
        } else if (f[1] == "nomatch" && f.size() == 3) {
            r.kind = CheckResult::Kind::NoMatch;
            if (!readInt(f[2], &r.notChecked))
                return false;
        } else if (f[1] == "countmissing" && f.size() == 2) {
            r.kind = CheckResult::Kind::CountMissing;
        } else {
            return false;
        }
    } else {
        return false;
    }
    *event = e;
    return true;
}
