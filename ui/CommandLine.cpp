// SPDX-License-Identifier: GPL-3.0-or-later
// --help, --version and --check: a console application, with no display and no window.
#include "ui/CommandLine.h"

#include "Version.h"

#include "alarm/AlarmLogic.h"
#include "alarm/CheckRunner.h"
#include "alarm/ClockStyle.h"
#include "conditions/ConditionList.h"
#include "files/Translations.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <wx/cmdline.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace command_line {
namespace {

// Answers --help, --version and --check on the standard streams and turns the outcome into the
// exit status. wantsConsole and wantsMinimized sort the raw arguments, and createConsoleApp
// supplies the application object, whose OnInit sets the language before OnRun parses. For
// --check, check() opens the settings, starts a CheckRunner and runs the event loop. The runner's
// callbacks gather results in m_order and m_fetches until the finished callback has decide() print
// the report, stores the status it returns and ends the loop.
void print(FILE* out, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::fwrite(utf8.data(), 1, utf8.length(), out);
    // Flushing after each piece keeps stdout and stderr in printing order when both go to the same
    // place.
    std::fflush(out);
}

void describe(wxCmdLineParser& parser)
{
    parser.SetLogo("Belfrost " BELFROST_VERSION ": " +
                   _("an alarm clock that stays quiet when a web page announces a delay or a closing."));
    // The help flag is what makes Parse return -1 in OnRun.
    parser.AddSwitch("h", "help", _("show this help and exit"), wxCMD_LINE_OPTION_HELP);
    parser.AddLongSwitch("version", _("print the version and exit"));
    // Declared although nothing here acts on it: the help lists it, and "--minimized --check"
    // parses instead of ending as a usage error.
    parser.AddLongSwitch("minimized", _("start in the tray (minimised when the desktop has no tray)"));
    parser.AddLongSwitch("check", _("check the enabled conditions now, print each one's outcome and the decision, "
                                    "and exit; the settings are only read, and no display is needed"));
    // TRANSLATORS: keep the numbers and the option's name; the lines are indented as they are.
    parser.AddUsageText("\n" + _("Exit status of --check:\n"
                                 "  0  would ring (nothing found)\n"
                                 "  1  would delay the alarm\n"
                                 "  2  would switch the alarm off for the day\n"
                                 "  3  could not check: the settings could not be read, the check program failed, or a "
                                 "page\n"
                                 "     could not be fetched and nothing was found (the alarm would ring)\n"
                                 "An option that is not understood ends with status 64."));
}

class ConsoleApp : public wxAppConsole {
public:
    // Does not call the base OnInit, which would parse the command line with a parser of its own;
    // OnRun does that instead. The language is set here because describe() already needs
    // translated texts.
    bool OnInit() override
    {
        for (const wxString& note : useUserLanguage())
            print(stderr, note + "\n");
        return true;
    }

    int OnRun() override
    {
        wxCmdLineParser parser(argc, argv);
        describe(parser);
        // With false, Parse shows no usage text itself, so requested help can go to stdout and the
        // text after a mistake to stderr.
        switch (parser.Parse(false)) {
        case -1:
            print(stdout, parser.GetUsageString());
            return 0;
        case 0:
            break;
        default:
            print(stderr, parser.GetUsageString());
            return kUsageError;
        }
        if (parser.Found("version")) {
            print(stdout, "belfrost " BELFROST_VERSION "\n");
            return 0;
        }
        if (parser.Found("check"))
            return check();
        // Reached when the line parses but asks for nothing a console can answer, such as
        // --minimized alone.
        print(stderr, parser.GetUsageString());
        return kUsageError;
    }

private:
    // One line per condition checked, the decision, and the status that goes with it.
    int check()
    {
        wxArrayString problems;
        // The store stays in a member because decide() reads the alarm time from it later, from
        // inside the event loop.
        m_store.reset(openSettingsReadOnly(&problems));
        for (const wxString& problem : problems)
            print(stderr, problem + "\n");
        if (!m_store) {
            print(stdout, _("Decision: could not check") + "\n");
            return kCouldNotCheck;
        }
        for (const wxString& line : unknownMatchModeLines(*m_store))
            print(stderr, line + "\n");
        print(stdout, wxString::Format(_("Checking the enabled conditions of %s..."), userSettingsFile()) + "\n");

        CheckRunner::Callbacks callbacks;
        // Drops one leading line break, since print gets its own at the end: "\nabc" comes out as
        // "abc" and a line break.
        callbacks.log = [](const wxString& text) { print(stderr, text.Mid(text.StartsWith("\n") ? 1 : 0) + "\n"); };
        // A condition reported more than once keeps its first place in m_order, while its latest
        // result replaces the earlier one: a failure followed by a success leaves an empty reason
        // and counts as fetched.
        callbacks.fetch = [this](int index, bool ok, const wxString& reason) {
            if (m_fetches.find(index) == m_fetches.end())
                m_order.push_back(index);
            m_fetches[index] = ok ? wxString() : reason;
        };
        callbacks.finished = [this](const CheckResult& result) {
            m_status = decide(result);
            ExitMainLoop();
        };
        CheckRunner runner(std::move(callbacks));
        // Set before the start, so that decide(), called while the loop runs, can ask the runner
        // whether its check failed. It is cleared after the loop because the runner is a local
        // that ends with this function.
        m_runner = &runner;
        m_request = CheckRequest::forStore(*m_store, kCheckBudgetSeconds);
        runner.start(m_request);
        MainLoop();
        m_runner = nullptr;
        return m_status;
    }

    // Each condition checked and the decision, by the rule the alarm itself follows at its time.
    int decide(const CheckResult& result)
    {
        for (int index : m_order) {
            const auto record = std::find_if(m_request.conditions.begin(), m_request.conditions.end(),
                                             [&](const ConditionRecord& r) { return r.index == index; });
            const wxString description =
                record == m_request.conditions.end() ? wxString::Format(_("condition %d"), index)
                                                     : record->condition.GetDescription();
            // The entry exists for every index in m_order, as the fetch callback fills both. A
            // failure reason is tested before the match, so it wins in the printed line.
            const wxString& failure = m_fetches[index];
            wxString outcome;
            if (!failure.empty())
                // TRANSLATORS: --check's outcome of one condition; %s is why the page could not be fetched.
                outcome = wxString::Format(_("could not be fetched (%s)"), failure);
            else if (result.kind == CheckResult::Kind::Match && result.index == index)
                outcome = _("found");
            else
                outcome = _("not found");
            // TRANSLATORS: one line of --check's list: the outcome ("found"), then the condition.
            print(stdout, "  " + wxString::Format(_("%s: %s"), outcome, description) + "\n");
        }
        if (m_order.empty())
            print(stdout, "  " + _("no enabled condition to check") + "\n");

        // The check as the alarm makes it at its armed minute.
        int hour = 0, minute = 0;
        // Both values must be readable and in range; 7:30 gives 450 minutes after midnight.
        // Otherwise midnight stands in, which still lets the action be decided but makes the
        // resulting clock time meaningless to print.
        const bool saved = settings::read(*m_store, settings::kHour, &hour) &&
                           settings::read(*m_store, settings::kMinute, &minute) && hour >= 0 && hour <= 23 &&
                           minute >= 0 && minute <= 59;
        WallClock armed;
        armed.minutes = saved ? hour * 60 + minute : 0;
        const TickOutcome outcome = decideAfterCheck(result, armed, false, &armed);
        switch (outcome.action) {
        case TickOutcome::Action::Deactivate:
            print(stdout, _("Decision: would switch the alarm off") + "\n");
            return kWouldSwitchOff;
        case TickOutcome::Action::Delay:
            if (saved) {
                print(stdout, wxString::Format(_("Decision: would delay to %s"),
                                               clockStyle().clock(outcome.newHour, outcome.newMinute)) +
                                  "\n");
            } else {
                // Without a saved time only the length of the delay is told, held between 0 and
                // kMaxDelayMinutes. 125 minutes, if within that limit, prints as 2:05.
                const int delay = std::min(std::max(result.delayMinutes, 0), kMaxDelayMinutes);
                // TRANSLATORS: the delay in hours and minutes ("2:05"), when no alarm time is saved.
                print(stdout, wxString::Format(_("Decision: would delay by %d:%02d (no alarm time is saved)"),
                                               delay / 60, delay % 60) +
                                  "\n");
            }
            return kWouldDelay;
        case TickOutcome::Action::Sound:
            break;
        }
        print(stdout, _("Decision: would ring") + "\n");
        if (result.kind == CheckResult::Kind::Match)
            return kWouldRing; // found, and it does not move the alarm (a delay of 0:00)
        // Only a ring without a match gets this far. One page whose last fetch failed, or a failed
        // check program, turns the status into kCouldNotCheck although the printed decision is to
        // ring; a delay or switch-off has already returned its own status.
        bool pageFailed = false;
        for (const auto& fetch : m_fetches)
            pageFailed = pageFailed || !fetch.second.empty();
        return pageFailed || (m_runner && m_runner->lastCheckFailed()) ? kCouldNotCheck : kWouldRing;
    }

    std::unique_ptr<wxConfigBase> m_store;
    CheckRequest m_request;
    CheckRunner* m_runner = nullptr;
    std::vector<int> m_order;           // the conditions fetched, in the order they were
    std::map<int, wxString> m_fetches;  // each one's last failure reason, "" when fetched
    // Starts as a failure, so a loop that ends without a finished result does not report a
    // successful check.
    int m_status = kCouldNotCheck;
};

} // namespace

// Compares whole arguments and skips the program name. No arguments, or only --minimized, give
// false; "--minimized --check" gives true, and so does an unknown option, which the console then
// answers with the usage text.
bool wantsConsole(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--minimized") != 0)
            return true;
    return false;
}

// The count is tested first because wantsConsole is also false for an empty command line, which
// must open the window normally.
bool wantsMinimized(int argc, char** argv)
{
    return argc > 1 && !wantsConsole(argc, argv);
}

wxAppConsole* createConsoleApp()
{
    return new ConsoleApp;
}

} // namespace command_line
