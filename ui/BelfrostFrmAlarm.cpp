// The main window's alarm: arming, the timer tick, the test run, the condition check, page
// retrieval and sounding.
#include "ui/BelfrostFrm.h"

#include "alarm/AlarmSound.h"
#include "alarm/CurlFetcher.h"
#include "alarm/DataFiles.h"
#include "alarm/FetchInBackground.h"
#include "alarm/TextExtract.h"
#include "conditions/Settings.h"

#include <wx/file.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>
#include <ctime>

namespace {

std::tm localTime()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

WallClock localNow()
{
    return WallClock::fromTm(localTime());
}

// Fetches and turns the page into text on the worker thread: hostile markup can take seconds
// to parse, and the window must stay responsive meanwhile.
class FetchAndExtract : public PageFetcher {
public:
    explicit FetchAndExtract(PageFetcher& inner) : m_inner(inner) {}
    FetchResult fetch(const wxString& url) override
    {
        FetchResult result = m_inner.fetch(url);
        if (result.ok)
            extracted = extractText(result.body, result.contentType);
        return result;
    }
    ExtractedText extracted; // read only after the worker has been joined

private:
    PageFetcher& m_inner;
};

} // namespace

void BelfrostFrm::armFromNow()
{
    ++m_armings;
    completeCancelled = false;
    m_tracker.arm(localNow());
}

void BelfrostFrm::butSetAlarmClick(wxCommandEvent& event)
{
    spinArmedHour->SetValue(spinAlarmHour->GetValue());
    spinArmedMinute->SetValue(spinAlarmMinute->GetValue());
    setAlarmState("Armed", kArmedColour);
    settings::write(*config, settings::kAutoStart, checkAutoStart->GetValue());
    settings::write(*config, settings::kHour, spinArmedHour->GetValue());
    settings::write(*config, settings::kMinute, spinArmedMinute->GetValue());
    settings::commit(*config);
    armFromNow();
    if (!timerAlarm->Start(30000, wxTIMER_CONTINUOUS)) {
        logLine("\nTIMER ERROR!");
        setAlarmState("TIMER ERROR", *wxRED);
    }
    event.Skip();
}

void BelfrostFrm::butTestPageClick(wxCommandEvent& WXUNUSED(event))
{
    if (m_checkRunning) {
        logLine("\nA check is already running; the test run was not started.");
        return;
    }
    testAlarm = true;
    logLine("\n\nAlarm Test\n-------------------");
    // A timer event of id 0 and interval 0, built from a timer that never runs.
    wxTimer testTimer(this, 0);
    wxTimerEvent tick(testTimer);
    timerAlarmTimer(tick);
    testAlarm = false;
}

void BelfrostFrm::timerAlarmTimer(wxTimerEvent& event)
{
    event.Skip();
    if (completeCancelled && !testAlarm)
        return;
    // While a check waits for a page, events keep being dispatched; a tick arriving then must
    // not start a second check.
    if (m_checkRunning)
        return;

    const WallClock now = localNow();
    if (!testAlarm) {
        const AlarmTracker::TickCheck tick =
            m_tracker.onTick(now, spinArmedHour->GetValue(), spinArmedMinute->GetValue());
        if (!tick.reached)
            return;
        if (tick.lateMinutes > 0)
            logLine(wxString::Format("\nThe armed time %d:%d passed while no tick came; checking %d minute(s) late.",
                                     tick.occurrence.hour(), tick.occurrence.minute(), tick.lateMinutes));
        m_tracker.setBaseIfUnset(tick.occurrence);
    }

    // Events keep being dispatched during the check and the alarm box; an Exit arriving then
    // destroys the window only after this handler has returned.
    BusyScope busy(this);
    logLine("\nAlarm Time Reached...");
    logLine("\nChecking Conditions...");

    const bool test = testAlarm;
    const unsigned armingsBefore = m_armings;
    checkCancellation();
    if (m_destroyRequested)
        return;
    if (m_armings != armingsBefore) {
        // The user armed a new alarm while the check ran; its result belongs to the old one.
        logLine("\nThe alarm was set again during the check; its result is not used.");
        return;
    }
    const TickOutcome outcome = decideAfterCheck(m_lastCheck, now, test, m_tracker);
    for (const auto& line : outcome.log)
        logLine(line);

    switch (outcome.action) {
    case TickOutcome::Action::Deactivate:
        if (outcome.setCompleteCancelled)
            completeCancelled = true;
        return;
    case TickOutcome::Action::Delay:
        if (outcome.moveArmedTime) {
            spinArmedHour->SetValue(outcome.newHour);
            spinArmedMinute->SetValue(outcome.newMinute);
        }
        // Only the same minute as the armed time (a test run inside the armed minute) rings here.
        if (now.hour() != spinArmedHour->GetValue() || now.minute() != spinArmedMinute->GetValue())
            return;
        break;
    case TickOutcome::Action::Sound:
        break;
    }
    soundAlarm();
}

int BelfrostFrm::checkCancellation()
{
    m_checkRunning = true;
    CheckEnvironment env;
    env.download = [this](const wxString& url, long timeoutSeconds) {
        // After an Exit the remaining pages are not fetched: the window goes as soon as possible.
        return m_destroyRequested ? wxString() : downloadPage(url, timeoutSeconds);
    };
    wxStopWatch watch;
    env.seconds = [&watch] { return watch.Time() / 1000.0; };
    env.log = [this](const wxString& text) { logLine(text); };
    if (!testAlarm)
        env.budgetSeconds = checkBudgetForSecond(localTime().tm_sec);
    m_lastCheck = walkConditions(*config, env);
    m_checkRunning = false;
    return m_lastCheck.kind == CheckResult::Kind::Match ? m_lastCheck.delayMinutes : 0;
}

wxString BelfrostFrm::downloadPage(wxString address, long timeoutSeconds)
{
    FetchLimits limits;
    if (timeoutSeconds > 0) {
        limits.transferTimeoutSeconds = std::min(limits.transferTimeoutSeconds, timeoutSeconds);
        limits.connectTimeoutSeconds = std::min(limits.connectTimeoutSeconds, timeoutSeconds);
    }
    CurlFetcher curl(limits);
    FetchAndExtract fetcher(curl);
    const FetchResult result = fetchInBackground(fetcher, address);
    if (!result.ok) {
        logLine("\nCONNECTION FAILURE");
        setAlarmState("CONNECTION FAILURE", *wxRED);
        logLine(wxString::Format("\nCould not fetch %s: %s.", address, result.failureReason));
        return wxString();
    }

    // A copy of the last page fetched, for the user to look at; the text comes from memory.
    wxFile copy;
    if (!copy.Open("BelfrostTmp.html", wxFile::write) ||
        copy.Write(result.body.data(), result.body.size()) != result.body.size())
        logLine("\nOutput Error");
    copy.Close();

    const ExtractedText& extracted = fetcher.extracted;
    if (!extracted.problem.empty())
        logLine(wxString::Format("\nNo text found at %s: %s.", address, extracted.problem));
    return extracted.text;
}

void BelfrostFrm::soundAlarm()
{
    logLine("\nSounding Alarm.");
    timerAlarm->Stop();
    m_sound = AlarmSound::create();
    const bool playing = m_sound->startLooped(findDataFile("alarm.wav"));
    for (const auto& problem : m_sound->lastProblems())
        logLine("\n" + problem);
    if (!playing) {
        logLine("\nRinging the system bell instead.");
        wxBell();
        m_bellTimer.Start(1000);
    }
    showBox(dlgAlarm);
    m_bellTimer.Stop();
    m_sound->stop();
}

void BelfrostFrm::OnBellTimer(wxTimerEvent& WXUNUSED(event))
{
    wxBell();
}
