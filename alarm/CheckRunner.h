// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the check program (belfrost-check) for the GUI without ever blocking it: the request goes
// to the program's stdin, its event lines come back while the event loop runs, and whatever the
// program does, the caller gets exactly one result. wx base only.
#pragma once

#include "alarm/CheckAnswer.h"
#include "alarm/CheckProtocol.h"
#include "alarm/ConditionCheck.h"

#include <wx/confbase.h>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>

class CheckProcess;

class CheckRunner {
public:
    struct Callbacks {
        std::function<void(const wxString& text)> log;   // a log-pane text, begins with "\n"
        std::function<void(const wxString& text)> label; // show this on the alarm-state label, on red
        // Exactly once per start(), unless cancel() or destruction came first. When the program
        // fails (cannot start, crashes, hangs past the budget, sends garbage or names a condition
        // it was not sent) the result is NoMatch, so that the alarm rings, and one log line before
        // it says why. A match carries the condition as it was sent, never as the program says.
        std::function<void(const CheckResult& result)> finished;
        // A detail check's answer, before its result; never called when the program failed.
        std::function<void(const CheckAnswer& answer)> answer;
        // Each fetch of a condition's page (a page tried again is fetched again).
        std::function<void(int index, bool ok, const wxString& reason)> fetch;
    };

    // Seconds the program may run past its budget before it is killed.
    static constexpr double kGraceSeconds = kCheckGraceSeconds;

    // `program` is the check program to start; empty: programPath().
    explicit CheckRunner(Callbacks callbacks, const wxString& program = wxString());
    ~CheckRunner(); // kills a running child, calls nothing
    CheckRunner(const CheckRunner&) = delete;
    CheckRunner& operator=(const CheckRunner&) = delete;

    // Starts the check program with the request's conditions. Never blocks, never runs a nested
    // event loop or yields; every callback comes later from the event loop. A check still running
    // is cancelled first.
    void start(const CheckRequest& request);
    // "Check Now": checks this one condition (enabled or not) in detail; answer() comes before
    // finished(). The same guarantees as start().
    void startDetail(const CancellationCondition& condition, double budgetSeconds);
    bool running() const { return m_running; }
    // Whether the last check ended by the program failing (its result then counts as nothing found).
    bool lastCheckFailed() const { return m_failed; }
    // Kills the child (and its children) at once; finished() is not called.
    void cancel();

    // The check program, beside the running executable or in the install's directory for internal
    // programs (internalProgramPath).
    static wxString programPath();

private:
    friend class CheckProcess;

    // What the program said it found, checked against what it was sent.
    void concludeWith(const CheckResult& said);
    void onPoll();
    void onDeadline();
    void onEnded(int status);
    // What the child's end means, once what it wrote has been read.
    void concludeEnded(int status);
    // Moves what the child has written so far into the buffers.
    void readAvailable();
    // Acts on the whole lines read; false when the check ended (or the runner went) meanwhile.
    bool handleLines();
    void writeRequest();
    void stopChild();
    void finish(const CheckResult& result);
    void failSafe(const wxString& why);

    Callbacks m_callbacks;
    wxString m_program;
    wxEvtHandler m_events; // owns the timers' events and the calls made after start() returned
    wxTimer m_poll;
    wxTimer m_deadline;
    CheckProcess* m_process = nullptr;
    long m_pid = 0;
    bool m_running = false;
    bool m_failed = false;
    bool m_starting = false;   // inside start(), where the library may already report the child's end
    unsigned m_generation = 0; // changes whenever a check starts or stops
    double m_budgetSeconds = 0;
    std::vector<ConditionRecord> m_sent; // the conditions of the running check
    bool m_sentCount = true;   // whether its request had a count
    std::string m_request;     // bytes not yet written to the child's stdin
    std::string m_stdout;      // bytes read but not yet a whole line
    std::string m_stderrTail;  // the end of what the child wrote on stderr, for the explanation
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
