// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the check program, reading its event lines from a short poll and turning every way it
// can fail into "nothing found", so that the alarm rings.
#include "alarm/CheckRunner.h"

#include "alarm/CheckProtocol.h"
#include "alarm/PipeSignals.h"
#include "files/InternalPrograms.h"

#include <wx/filename.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/process.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

constexpr int kPollMilliseconds = 50;
constexpr int kPollTimerId = 1;
constexpr int kDeadlineTimerId = 2;
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
constexpr std::size_t kStderrTailBytes = 200;
// The request goes down the child's stdin in pieces no larger than a pipe's smallest buffer
// (Windows' default is 4 KiB). The library's pipes do not block, and on Windows (seen under
// Wine) a write larger than the room left in the pipe can take nothing at all: a request written
// whole never got through once it was bigger than the pipe.
constexpr std::size_t kRequestPieceBytes = 4096;

// A log-pane line for `sentence`, a whole sentence that ends "; counting as nothing found."
wxString explanation(const wxString& sentence)
{
    return "\n" + sentence;
}

wxString shortened(const wxString& text)
{
    const size_t kMax = 60;
    return text.length() > kMax ? text.Left(kMax) + "..." : text;
}

// Appends what can be read without waiting.
void appendAvailable(wxInputStream* stream, std::string* bytes)
{
    char buffer[4096];
    while (stream && stream->CanRead()) {
        stream->Read(buffer, sizeof buffer);
        if (stream->LastRead() == 0)
            break;
        bytes->append(buffer, stream->LastRead());
    }
}

} // namespace

// The child's process object. It outlives the runner when the runner goes first: it is deleted
// only when the child has ended, and then tells nobody.
class CheckProcess : public wxProcess {
public:
    explicit CheckProcess(CheckRunner* owner) : m_owner(owner) { Redirect(); }
    void detach() { m_owner = nullptr; }

    void OnTerminate(int WXUNUSED(pid), int status) override
    {
        CheckRunner* owner = m_owner;
        m_owner = nullptr;
        if (owner)
            owner->onEnded(status);
        delete this;
    }

private:
    CheckRunner* m_owner;
};

CheckRunner::CheckRunner(Callbacks callbacks, const wxString& program)
    : m_callbacks(std::move(callbacks)), m_program(program.empty() ? programPath() : program), m_poll(&m_events, kPollTimerId), m_deadline(&m_events, kDeadlineTimerId)
{
    // The timers send their events to their owner.
    m_events.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onPoll(); }, kPollTimerId);
    m_events.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onDeadline(); }, kDeadlineTimerId);
}

CheckRunner::~CheckRunner()
{
    *m_alive = false;
    stopChild();
}

wxString CheckRunner::programPath()
{
    return internalProgramPath("belfrost-check");
}

void CheckRunner::startDetail(const CancellationCondition& condition, double budgetSeconds)
{
    start(CheckRequest::forDetail(condition, budgetSeconds));
}

void CheckRunner::start(const CheckRequest& request)
{
    cancel();
    ++m_generation;
    m_running = true;
    m_failed = false;
    m_budgetSeconds = request.budgetSeconds;
    m_sent = request.conditions;
    m_sentCount = request.countFound;
    m_request = std::string(encodeCheckRequest(request).utf8_str());
    m_stdout.clear();
    m_stderrTail.clear();

    const wxString& program = m_program;
    wxString problem;
    if (!wxFileName::IsFileExecutable(program)) {
        // TRANSLATORS: %s is the check program's file name.
        problem = wxString::Format(_("%s is missing or not executable"), program);
    } else {
        ignoreBrokenPipes();
        m_process = new CheckProcess(this);
#ifdef __WINDOWS__
        // File names are UTF-16 on Windows, where fn_str() gives wide characters.
        const std::wstring programName = program.ToStdWstring();
        const wchar_t* const args[] = {programName.c_str(), nullptr};
#else
        const wxScopedCharBuffer programName = program.fn_str();
        const char* const args[] = {programName.data(), nullptr};
#endif
        wxLogNull quiet; // the reason is told in the log pane's words below
        m_starting = true;
        m_pid = wxExecute(args, wxEXEC_ASYNC | wxEXEC_MAKE_GROUP_LEADER | wxEXEC_HIDE_CONSOLE, m_process);
        m_starting = false;
        if (m_pid == 0) {
            // wxExecute deletes the process object itself when it fails.
            m_process = nullptr;
            // TRANSLATORS: %s is the check program's file name.
            problem = wxString::Format(_("starting %s failed"), program);
        }
    }
    if (!problem.empty()) {
        const unsigned generation = m_generation;
        m_events.CallAfter([this, generation, problem] {
            if (generation == m_generation && m_running)
                failSafe(explanation(wxString::Format(
                    // TRANSLATORS: %s is why, e.g. "/usr/libexec/belfrost/belfrost-check is missing or not executable".
                    _("The check program could not be started: %s; counting as nothing found."), problem)));
        });
        return;
    }
    writeRequest();
    m_poll.Start(kPollMilliseconds);
    m_deadline.StartOnce(static_cast<int>(std::min((m_budgetSeconds + kGraceSeconds) * 1000.0, 2e9)));
}

void CheckRunner::cancel()
{
    if (!m_running)
        return;
    ++m_generation;
    m_running = false;
    stopChild();
}

void CheckRunner::writeRequest()
{
    if (!m_process || !m_process->GetOutputStream())
        return;
    wxOutputStream* in = m_process->GetOutputStream();
    while (!m_request.empty()) {
        in->Write(m_request.data(), std::min(m_request.size(), kRequestPieceBytes));
        const size_t written = in->LastWrite();
        m_request.erase(0, written);
        if (written == 0) {
            if (in->GetLastError() == wxSTREAM_WRITE_ERROR && !m_request.empty()) {
                // Either the pipe is full (the rest goes on the next poll) or the child has
                // stopped reading for good; its end is noticed separately.
                in->Reset();
            }
            return;
        }
    }
    m_process->CloseOutput();
}

void CheckRunner::readAvailable()
{
    if (!m_process)
        return;
    appendAvailable(m_process->GetInputStream(), &m_stdout);
    appendAvailable(m_process->GetErrorStream(), &m_stderrTail);
    if (m_stderrTail.size() > kStderrTailBytes)
        m_stderrTail.erase(0, m_stderrTail.size() - kStderrTailBytes);
}

bool CheckRunner::handleLines()
{
    const std::shared_ptr<bool> alive = m_alive;
    const unsigned generation = m_generation;
    auto stillHere = [&] { return *alive && generation == m_generation && m_running; };

    size_t end;
    while ((end = m_stdout.find('\n')) != std::string::npos) {
        std::string bytes = m_stdout.substr(0, end);
        m_stdout.erase(0, end + 1);
        // A carriage return can only come from a text-mode stream: escaped fields never hold one.
        if (!bytes.empty() && bytes.back() == '\r')
            bytes.pop_back();
        const wxString line = wxString::FromUTF8(bytes.data(), bytes.size());
        CheckEvent event;
        if ((line.empty() && !bytes.empty()) || !decodeCheckEvent(line, &event)) {
            const wxString shown = line.empty() && !bytes.empty() ? _("text that is not UTF-8") : shortened(line);
            failSafe(explanation(wxString::Format(
                // TRANSLATORS: %s is the start of what the check program sent, or "text that is not UTF-8".
                _("The check program sent something it should not (%s); counting as nothing found."), shown)));
            return false;
        }
        switch (event.kind) {
        case CheckEvent::Kind::Log:
            if (m_callbacks.log)
                m_callbacks.log(event.text);
            break;
        case CheckEvent::Kind::Label:
            if (m_callbacks.label)
                m_callbacks.label(event.text);
            break;
        case CheckEvent::Kind::Fetch:
            if (std::none_of(m_sent.begin(), m_sent.end(), [&](const ConditionRecord& r) { return r.index == event.index; })) {
                failSafe(explanation(wxString::Format(
                    // TRANSLATORS: %d is the number the condition is stored under.
                    _("The check program fetched a condition it was not sent (%d); counting as nothing found."),
                    event.index)));
                return false;
            }
            if (m_callbacks.fetch)
                m_callbacks.fetch(event.index, event.fetchOk, event.text);
            break;
        case CheckEvent::Kind::Answer:
            if (m_callbacks.answer)
                m_callbacks.answer(event.answer);
            break;
        case CheckEvent::Kind::Result:
            concludeWith(event.result);
            return false;
        }
        if (!stillHere())
            return false;
    }
    if (m_stdout.size() > kMaxLineBytes) {
        failSafe(explanation(
            _("The check program sent something it should not (a line over 1 MiB); counting as nothing found.")));
        return false;
    }
    return true;
}

void CheckRunner::onPoll()
{
    if (!m_running || !m_process)
        return;
    writeRequest();
    readAvailable();
    handleLines();
}

void CheckRunner::onDeadline()
{
    if (m_running)
        failSafe(explanation(
            // TRANSLATORS: %g is the time the check was given, in seconds.
            wxString::Format(_("The check did not finish in time (%g s); counting as nothing found."),
                             m_budgetSeconds)));
}

void CheckRunner::onEnded(int status)
{
    // The process object deletes itself after this returns.
    if (!m_running || !m_process)
        return;
    readAvailable();
    m_process = nullptr;
    if (m_starting) {
        // A child that ends at once (on a busy machine) can be seen ending before wxExecute()
        // returns: what it means is told from the event loop, never from inside start().
        const unsigned generation = m_generation;
        m_events.CallAfter([this, generation, status] {
            if (generation == m_generation && m_running)
                concludeEnded(status);
        });
        return;
    }
    concludeEnded(status);
}

void CheckRunner::concludeEnded(int status)
{
    if (!handleLines())
        return;
    // wx reports a death by signal as the negated signal number.
    // TRANSLATORS: how the check program ended, shown in "The check program stopped unexpectedly (signal 9)".
    wxString how = status < 0 ? wxString::Format(_("signal %d"), -status)
                              // TRANSLATORS: how the check program ended, shown in "The check program stopped
                              // unexpectedly (exit code 1)".
                              : wxString::Format(_("exit code %d"), status);
    wxString tail = wxString::FromUTF8(m_stderrTail.data(), m_stderrTail.size()).Trim();
    if (!tail.empty())
        how += ": " + shortened(tail.AfterLast('\n'));
    failSafe(explanation(
        // TRANSLATORS: %s is how it ended, e.g. "exit code 1", with the last line it wrote to its error output.
        wxString::Format(_("The check program stopped unexpectedly (%s); counting as nothing found."), how)));
}

void CheckRunner::stopChild()
{
    m_poll.Stop();
    m_deadline.Stop();
    if (m_pid != 0) {
        // The whole group: a child the program started must not live on. After a normal end
        // there is nobody left and this finds nothing.
        wxKill(m_pid, wxSIGKILL, nullptr, wxKILL_CHILDREN);
        m_pid = 0;
    }
    if (m_process) {
        // It deletes itself, and with it the pipes, when the child's end has been seen.
        m_process->CloseOutput();
        m_process->detach();
        m_process = nullptr;
    }
    m_request.clear();
}

void CheckRunner::concludeWith(const CheckResult& said)
{
    switch (said.kind) {
    case CheckResult::Kind::Match: {
        // Only an enabled condition of this check can be found; what it does is taken from what was
        // sent, as the settings may have changed since.
        const auto sent = std::find_if(m_sent.begin(), m_sent.end(),
                                       [&](const ConditionRecord& r) { return r.index == said.index; });
        if (sent == m_sent.end() || !sent->condition.enabled) {
            failSafe(explanation(wxString::Format(
                // TRANSLATORS: %d is the number the condition is stored under.
                _("The check program named a condition it was not asked to check (%d); counting as nothing found."),
                said.index)));
            return;
        }
        finish(matchOf(*sent, said.notChecked));
        return;
    }
    case CheckResult::Kind::CountMissing:
        if (m_sentCount) {
            failSafe(explanation(_("The check program said the stored count was missing, but it was sent; counting as "
                                   "nothing found.")));
            return;
        }
        break;
    case CheckResult::Kind::NoMatch:
        break;
    }
    CheckResult result;
    result.kind = said.kind;
    result.notChecked = said.notChecked;
    finish(result);
}

void CheckRunner::finish(const CheckResult& result)
{
    ++m_generation;
    m_running = false;
    stopChild();
    if (m_callbacks.finished)
        m_callbacks.finished(result);
}

void CheckRunner::failSafe(const wxString& why)
{
    const unsigned generation = ++m_generation;
    m_running = false;
    m_failed = true;
    stopChild();
    const std::shared_ptr<bool> alive = m_alive;
    if (m_callbacks.log)
        m_callbacks.log(why);
    // The log callback may have destroyed the runner or started another check.
    if (*alive && generation == m_generation && m_callbacks.finished)
        m_callbacks.finished(CheckResult());
}
