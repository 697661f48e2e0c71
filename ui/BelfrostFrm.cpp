// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: building it, the start-up settings block, closing to the tray, About and Exit.
#include "ui/BelfrostFrm.h"

#include "Version.h"

#include "sound/AlarmSound.h"
#include "alarm/CheckRunner.h"
#include "alarm/ClockStyle.h"
#include "conditions/CancellationCondition.h"
#include "conditions/ConditionList.h"
#include "files/InternalPrograms.h"
#include "files/LoginStart.h"
#include "files/Translations.h"
#include "power/SleepInhibitor.h"
#include "power/WakeTimer.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "resources/Icons.h"
#include "ui/CancellationTaskBar.h"
#include "ui/DesktopNotifier.h"
#include "ui/AlarmSoundDlg.h"
#include "ui/RingNotifier.h"
#include "ui/Geometry.h"
#include "ui/KeyboardAccess.h"
#include "ui/LogRouting.h"
#include "ui/MessageBoxes.h"
#include "ui/SetCasesFrm.h"
#include "ui/ToolkitStyle.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/taskbar.h>

#include <algorithm>

// Builds the main window, fills it from the stored settings and takes it down again. The
// constructor makes the services and the controls, then applyStartupSettings() opens the settings
// store, hands the saved time to the alarm clock and may arm it, while the tray icon waits for the
// event loop. An ordinary close hides or minimises the window and the alarm goes on; a forced
// close stops the timers, sound and power holds. Modal boxes run inside handlers of this window,
// so m_busy counts those handlers and m_destroyRequested postpones the destruction until the last
// one has returned.
wxConfigBase* config = nullptr;
CancellationTaskBar* myTaskBarIcon = nullptr;
SetCasesFrm* mySetCasesFrm = nullptr;
// This flag, not the pointer, tells whether the conditions window exists: closing the main window
// destroys that window and resets the flag but leaves mySetCasesFrm as it was.
bool setCasesFrmOpen = false;

const wxColour kArmedColour(255, 255, 0);

namespace {
// What About names: where this program's documentation is installed, and the licence.
const char* const kReadme = BELFROST_DOC_DIR "/README.md";
// wxTRANSLATE only marks the text for the translators. This constant is set up before any language
// is loaded, so the translation is looked up where the About box is built.
const char* const kLicence = wxTRANSLATE("Belfrost is free software: you may share and change it under the GNU General "
                                         "Public License, version 3 or (at your choice) any later version. It comes with "
                                         "no warranty.");

// The text the log pane starts with, one paragraph per text to translate.
wxString welcomeText()
{
    const wxString rule = "----------------------------------------\n";
    return _("Welcome to Belfrost!") + "\n" +
           _("The purpose of this program is to automatically detect a cancellation due to weather or other "
             "conditions and reset your alarm accordingly.") +
           "\n\n" +
           _("Program operation is easy.  First, set the time that you want to be woken up.  Then click \"Set "
             "Alarm.\"  Next, click \"Cancellation Conditions\" to tell Belfrost what websites it can detect a "
             "cancellation from.  Once that window opens, find a website that posts cancellations (TV news stations "
             "are good for this.)  Input that URL in the URL box.  Don't forget to include the \"http://\"  Next, in "
             "the \"Cancellation Text\" box, type the text that Belfrost should attempt to detect on the website.  "
             "Often this is like \"Name_Of_Program Canceled\"  Finally, set the amount of time that the alarm should "
             "be delayed by or check the \"Complete Cancellation\" box to turn off the alarm.  To finish, click \"Set\" "
             "and enter another condition or close the window.  Now, as long as Belfrost is running, your computer "
             "is connected to the internet, and your sound is on, an alarm will ring accordingly.") +
           "\n" + rule + _("Begin Program Output") + "\n" + rule;
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(BelfrostFrm, wxFrame)
    EVT_CLOSE(BelfrostFrm::BelfrostFrmClose)
    EVT_TIMER(ID_TIMERALARM, BelfrostFrm::timerAlarmTimer)
    EVT_MENU(ID_MNU_SETALARM_1025, BelfrostFrm::butSetAlarmClick)
    EVT_MENU(ID_MNU_SETCANCELLATIONCONDITIONS_1026, BelfrostFrm::butSetCasesClick)
    EVT_MENU(ID_MNU_TESTALARM_1027, BelfrostFrm::butTestPageClick)
    EVT_MENU(ID_MNU_EXIT_1029, BelfrostFrm::Mnuexit1029Click)
    EVT_MENU(ID_MNU_ABOUTBELFROST_1031, BelfrostFrm::MnuaboutBelfrost1031Click)
    EVT_MENU(ID_MNU_STARTATLOGIN, BelfrostFrm::MnuStartAtLoginClick)
    EVT_MENU_OPEN(BelfrostFrm::BelfrostFrmMenuOpen)
    EVT_BUTTON(ID_BUTTESTPAGE, BelfrostFrm::butTestPageClick)
    EVT_BUTTON(ID_BUTSETCASES, BelfrostFrm::butSetCasesClick)
    EVT_BUTTON(ID_BUTSETALARM, BelfrostFrm::butSetAlarmClick)
    EVT_BUTTON(ID_BUTALARMSOUND, BelfrostFrm::alarmSoundClick)
    EVT_MENU(ID_MNU_ALARMSOUND, BelfrostFrm::alarmSoundClick)
    EVT_CHECKBOX(ID_CHECKKEEPAWAKE, BelfrostFrm::checkKeepAwakeClick)
wxEND_EVENT_TABLE()
// clang-format on

BelfrostFrm::BelfrostFrm(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style, FrameServices services)
    : wxFrame(parent, id, title, pos, size, style), m_services(std::move(services)), m_bellTimer(this, kBellTimerId),
      m_soundWatch(this, kSoundWatchTimerId), m_powerTimer(this, kPowerTimerId)
{
    // Fields the caller filled in are kept and only empty ones get the installed programs. This
    // has to come before the WakeTimer is made, because it is constructed from m_services.wake.
    if (m_services.checkProgram.empty())
        m_services.checkProgram = CheckRunner::programPath();
    if (m_services.wake.helperPath.empty())
        m_services.wake.helperPath = internalProgramPath("belfrost-wake").utf8_string();
    m_wake = std::make_unique<WakeTimer>(m_services.wake);
    // Both inhibitors report through logLine(), which needs memoLog. They can be made here, but
    // must not be asked for anything until CreateGUIControls() has made the log pane.
    const auto refused = [this](const std::string& sentence) { logLine("\n" + wxString::FromUTF8(sentence)); };
    m_keepAwake = std::make_unique<SleepInhibitor>(refused);
    m_ringAwake = std::make_unique<SleepInhibitor>(refused);
    setLogFrame(this);
    useRegularSpinButtonIcons();
    CreateGUIControls();
}

BelfrostFrm::~BelfrostFrm()
{
    setLogFrame(nullptr); // the log pane and file go before the base class would forget us
}

// Makes the controls first, then the menus, the dialogs and the timer, then lays the window out,
// and only then writes to the log and applies the settings. The later steps use controls that the
// earlier ones create, so a new control belongs before the layout call.
void BelfrostFrm::CreateGUIControls()
{
    panelMain = new wxPanel(this, ID_PANELMAIN, wxPoint(0, 0), wxSize(590, 442), wxNO_BORDER | wxTAB_TRAVERSAL);

    memoLog = new wxTextCtrl(panelMain, ID_MEMOLOG, "", wxPoint(24, 176), wxSize(521, 233), wxTE_MULTILINE,
                             wxDefaultValidator, "memoLog");
#ifndef __WXGTK__
    memoLog->SetMaxLength(0); // GTK's multi-line control has no limit and refuses the call
#endif

    butSetAlarm = new wxButton(panelMain, ID_BUTSETALARM, _("Set Alarm"), wxPoint(400, 32), wxSize(145, 33), 0,
                               wxDefaultValidator, "butSetAlarm");
    spinAlarmHour = new wxSpinCtrl(panelMain, ID_SPINALARMHOUR, "0", wxPoint(80, 40), wxSize(41, 22),
                                   wxSP_ARROW_KEYS, 0, 23, 0);
    spinAlarmMinute = new wxSpinCtrl(panelMain, ID_SPINALARMMINUTE, "0", wxPoint(128, 40), wxSize(41, 22),
                                     wxSP_ARROW_KEYS, 0, 59, 0);
    butAlarmSound = new wxButton(panelMain, ID_BUTALARMSOUND, trUtf8("Sound\u2026"), wxDefaultPosition,
                                 wxDefaultSize, wxBU_EXACTFIT, wxDefaultValidator, "butAlarmSound");
    butAlarmSound->SetToolTip(trUtf8("Alarm Sound\u2026"));

    lblAlarmSet = new wxStaticText(panelMain, ID_LBLALARMSET, _("Offline"), wxPoint(200, 56), wxSize(184, 81),
                                   wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "lblAlarmSet");
    lblAlarmSet->SetForegroundColour(wxColour(0, 0, 0));
    lblAlarmSet->SetBackgroundColour(*wxRED);
    lblAlarmSet->SetFont(wxFont(18, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, ""));

    lblStatus = new wxStaticText(panelMain, ID_LBLSTATUS, _("Status"), wxPoint(200, 32), wxSize(34, 17), 0, "lblStatus");

    // This pair only displays the armed time, so it is disabled. The range up to 100 is wider than
    // a day's hours so that an odd stored value, such as hour 30, appears as it is instead of
    // being cut to 23.
    spinArmedHour = new wxSpinCtrl(panelMain, ID_SPINARMEDHOUR, "0", wxPoint(80, 96), wxSize(41, 22),
                                   wxSP_ARROW_KEYS, 0, 100, 0);
    spinArmedHour->Enable(false);
    spinArmedMinute = new wxSpinCtrl(panelMain, ID_SPINARMEDMINUTE, "0", wxPoint(128, 96), wxSize(41, 22),
                                     wxSP_ARROW_KEYS, 0, 100, 0);
    spinArmedMinute->Enable(false);
    if (clockStyle().twelveHour) {
        // A 12-hour clock: the hours 1-12 and the half of the day beside the minutes; 0:00 is 12 AM.
        const wxString halves[] = {clockStyle().amWord, clockStyle().pmWord};
        spinAlarmHour->SetRange(1, 12);
        // The new minimum of 1 no longer admits the 0 the control began with. Setting 12, with the
        // first half of the day chosen below, keeps midnight as the starting time.
        spinAlarmHour->SetValue(12);
        choiceAlarmHalf = new wxChoice(panelMain, ID_CHOICEALARMHALF, wxDefaultPosition, wxDefaultSize, 2, halves, 0,
                                       wxDefaultValidator, "choiceAlarmHalf");
        choiceAlarmHalf->SetSelection(0);
        spinArmedHour->SetValue(12);
        choiceArmedHalf = new wxChoice(panelMain, ID_CHOICEARMEDHALF, wxDefaultPosition, wxDefaultSize, 2, halves, 0,
                                       wxDefaultValidator, "choiceArmedHalf");
        choiceArmedHalf->SetSelection(0);
        choiceArmedHalf->Enable(false);
    }

    checkAutoStart = new wxCheckBox(panelMain, ID_CHECKAUTOSTART, _("Automatically Start Alarm"), wxPoint(32, 136),
                                    wxSize(145, 17), 0, wxDefaultValidator, "checkAutoStart");
    // A starting value only; applyStartupSettings() replaces it with the stored choice.
    checkAutoStart->SetValue(true);
    checkKeepAwake = new wxCheckBox(panelMain, ID_CHECKKEEPAWAKE, _("Keep the computer awake while the alarm is set"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "checkKeepAwake");

    // The days the alarm repeats on; none chosen is a one-shot alarm.
    lblRepeat = new wxStaticText(panelMain, ID_LBLREPEAT, _("Repeat:"), wxPoint(24, 156), wxSize(44, 17), 0, "lblRepeat");
    // TRANSLATORS: the repeat days' short names, beside "Repeat:" under the alarm time.
    static const char* const dayNames[7] = {wxTRANSLATE("Mon"), wxTRANSLATE("Tue"), wxTRANSLATE("Wed"),
                                            wxTRANSLATE("Thu"), wxTRANSLATE("Fri"), wxTRANSLATE("Sat"),
                                            wxTRANSLATE("Sun")};
    // The ids run on from ID_CHECKREPEATDAY, so d = 2 (Wednesday) gets 1035 and Sunday 1039, just
    // below ID_CHECKKEEPAWAKE at 1040. A new id must not fall inside that run. The window name
    // uses the untranslated day, "checkRepeatWed", and so is the same in every language.
    for (int d = 0; d < 7; ++d)
        checkRepeatDay[d] = new wxCheckBox(panelMain, ID_CHECKREPEATDAY + d, wxGetTranslation(dayNames[d]),
                                           wxPoint(72 + d * 46, 156),
                                           wxSize(44, 17), 0, wxDefaultValidator, wxString("checkRepeat") + dayNames[d]);

    butSetCases = new wxButton(panelMain, ID_BUTSETCASES, _("Cancellation Conditions"), wxPoint(400, 72),
                               wxSize(145, 33), 0, wxDefaultValidator, "butSetCases");
    butTestPage = new wxButton(panelMain, ID_BUTTESTPAGE, _("Test Alarm"), wxPoint(400, 112), wxSize(145, 33), 0,
                               wxDefaultValidator, "butTestPage");
    lblAlarmTime = new wxStaticText(panelMain, ID_LBLALARMTIME, _("Set Alarm:"), wxPoint(24, 40), wxSize(52, 17), 0,
                                    "lblAlarmTime");
    lblAlarmCurrentlySetFor =
        new wxStaticText(panelMain, ID_LBLALARMCURRENTLYSETFOR, _("Alarm Currently Set For:"), wxPoint(24, 72),
                         wxSize(146, 17), wxST_NO_AUTORESIZE, "lblAlarmCurrentlySetFor");

    // Made once and shown again when needed. BelfrostFrmClose() looks for this very pointer to
    // learn whether the notice is already up.
    dlgStillRunning = new wxMessageDialog(
        this, _("Belfrost is still running on the taskbar!\nTo exit Belfrost right click the icon and select \"Exit\""),
        "Belfrost", wxICON_INFORMATION);

    menuBarMain = new wxMenuBar();
    wxMenu* fileMenu = new wxMenu();
    menuBarMain->Append(fileMenu, _("&File"));
    fileMenu->Append(ID_MNU_SETALARM_1025, _("&Set Alarm"), "", wxITEM_NORMAL);
    fileMenu->Append(ID_MNU_SETCANCELLATIONCONDITIONS_1026, _("Set Cancellation &Conditions"), "", wxITEM_NORMAL);
    fileMenu->Append(ID_MNU_TESTALARM_1027, _("&Test Alarm"), "", wxITEM_NORMAL);
    fileMenu->Append(ID_MNU_ALARMSOUND, trUtf8("Alarm &Sound\u2026"), "", wxITEM_NORMAL);
#ifndef __WINDOWS__
    fileMenu->AppendSeparator();
    fileMenu->AppendCheckItem(ID_MNU_STARTATLOGIN, _("Start Belfrost when I &log in"));
    fileMenu->AppendSeparator();
#endif
    fileMenu->Append(ID_MNU_EXIT_1029, _("E&xit"), "", wxITEM_NORMAL);
    wxMenu* helpMenu = new wxMenu();
    menuBarMain->Append(helpMenu, _("&Help"));
    helpMenu->Append(ID_MNU_ABOUTBELFROST_1031, _("&About Belfrost"), "", wxITEM_NORMAL);
    SetMenuBar(menuBarMain);

    dlgAlarm = new wxMessageDialog(this, _("Alarm!"), "Belfrost", wxOK | wxCANCEL | wxICON_EXCLAMATION);
    // The Cancel button serves as Snooze, so wxID_CANCEL from this box means snooze and not "do
    // nothing"; m_ringAnswer uses the same two codes.
    dlgAlarm->SetOKCancelLabels(_("OK"), snoozeButtonText(m_clock.snoozeMinutes()));
    // The timer is made but not started here. Its ticks come to this window under ID_TIMERALARM,
    // which the event table leads to timerAlarmTimer().
    timerAlarm = new wxTimer();
    timerAlarm->SetOwner(this, ID_TIMERALARM);
    dlgAbout = new wxMessageDialog(this,
                                   wxString("Belfrost v. " BELFROST_VERSION "\n") +
                                       wxString::Format(_("Documentation: %s"), kReadme) + "\n\n" +
                                       wxGetTranslation(kLicence),
                                   _("Abuot Belfrost"), wxICON_INFORMATION);

    SetSize(8, 8, 598, 476);
    SetTitle("Belfrost");
    fitMainWindowLayout(this); // GTK needs larger controls than the fixed geometry gives them
    prepareMainWindowForKeyboard(this);
    // In one append, after the layout: GTK lays the whole text out again to place the caret after
    // every append, and to measure the pane while it holds text.
    logLine(welcomeText());
    for (const wxString& note : m_services.startNotes)
        logLine("\n" + note);
    memoLog->SetFocus();
    memoLog->SetInsertionPointEnd();
    Centre(wxBOTH);
    SetIcon(wxIcon(belfrostFrmXpm()));

    // The tray icon is not part of the window: it is registered once the window is on screen (its
    // round trips to the X server and the session bus would hold the window back), and before the
    // wake-up timer's first update, which the arming below queues.
    CallAfter(&BelfrostFrm::startTray);
    // Needs the finished window: it fills the inputs, writes to the log and may arm the alarm.
    applyStartupSettings();
    showStartAtLogin();

    // Binding after the settings are applied is early enough, even if arming has started one of
    // these timers, because timer events are delivered by the event loop and not during this
    // method.
    Bind(wxEVT_TIMER, &BelfrostFrm::OnBellTimer, this, kBellTimerId);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { updatePower(); }, kPowerTimerId);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { logSoundProblems(); }, kSoundWatchTimerId);
}

// Opens the store that the windows share through config, then works in stages: settings that apply
// without an alarm, the saved time, and last the arming. It returns early when no hour was saved,
// and again when the alarm is not to start by itself, in which case the time is shown but not
// armed. Troubles met on the way become log lines and do not stop the start.
void BelfrostFrm::applyStartupSettings()
{
    wxArrayString problems;
    config = openSettingsStore(&problems);
    for (const auto& problem : problems)
        logLine("\n" + problem);
    // Said here, once a run, rather than at every check that reads the conditions.
    for (const wxString& line : unknownMatchModeLines(*config))
        logLine("\n" + line);
    const wxString countProblem = conditionCountProblem(*config);
    if (!countProblem.empty())
        logLine("\n" + countProblem);

    const settings::StartupSettings s = settings::loadStartupSettings(*config);
    checkAutoStart->SetValue(s.autoStartChoice);
    // Stored as a number; anything but 0 ticks the box.
    checkKeepAwake->SetValue(settings::value(*config, settings::kKeepAwake) != 0);
    m_clock.setLateLimit(settings::value(*config, settings::kLateLimitMinutes));
    wxArrayString notes;
    useSoundSettings(settings::readSoundSettings(*config, &notes));
    for (const wxString& note : notes)
        logLine("\n" + note);
    // With no saved hour there is no time to restore, so the inputs keep their starting values and
    // the clock is left alone.
    if (!s.hourFound)
        return;
    // Goes through showAlarmHour() because the input may be on a 12-hour clock, where 18 has to
    // appear as 6 with the second half of the day chosen.
    showAlarmHour(s.hour);
    spinAlarmMinute->SetValue(s.minute);
    // Day 0 is Monday, in the stored days as in the check boxes.
    for (int d = 0; d < 7; ++d)
        checkRepeatDay[d]->SetValue(repeat_days::includes(s.repeatDays, d));
    m_clock.restore(s.hour, s.minute, s.repeatDays);
    showState();
    // An edited or damaged store can hold a time such as 24:00, where 24 is above 23. This test
    // only explains it in the log: restore() already has the values, and arm() below is still
    // given them when the alarm starts by itself.
    if (s.hour < 0 || s.hour > 23 || s.minute < 0 || s.minute > 59)
        logLine("\n" + wxString::Format(_("The saved alarm time %d:%d is not a time of day; it will not ring "
                                           "until the alarm is set again."),
                                         s.hour, s.minute));
    if (!s.autoStart)
        return;
    // The clock only decides and returns its steps; applySteps() carries them out and shows the
    // resulting state.
    applySteps(m_clock.arm(s.hour, s.minute, s.repeatDays, true, now().minute));
}

void BelfrostFrm::startTray()
{
    // This call was queued, so things may have changed before it runs: the icon may exist already,
    // an Exit may have begun, or the window may be waiting for deletion. An icon made then would
    // belong to a window that is going away.
    if (myTaskBarIcon || m_destroyRequested || (wxTheApp && wxTheApp->IsScheduledForDestruction(this)))
        return;
    createTrayIcon(this);
    // The new icon has no tooltip yet, so the remembered one is forgotten before showState() works
    // it out again.
    m_tooltip.clear();
    showState(); // the tray icon's tooltip
}

void BelfrostFrm::logLine(const wxString& text)
{
    // The text is appended as it stands, with no line break added. That is why callers put "\n" in
    // front of their sentence.
    memoLog->AppendText(text);
    m_logFile.append(text);
}

void BelfrostFrm::setAlarmState(const wxString& text, const wxColour& background)
{
    lblAlarmSet->SetLabel(text);
    lblAlarmSet->SetBackgroundColour(background);
    // A new background colour does not repaint the label by itself.
    lblAlarmSet->Refresh();
}

void BelfrostFrm::bringToFront()
{
    // During an Exit the window is hidden on purpose while a handler finishes; a second start of
    // the program must not bring it back.
    if (m_destroyRequested)
        return;
    // Closing may have minimised the window or hidden it, depending on the tray, so both have to
    // be undone before it is raised.
    if (IsIconized())
        Iconize(false);
    Show(true);
    Raise();
}

// Handles two kinds of close. One that cannot be vetoed, as from Close(true), ends the window for
// good. Any other close leaves it alive, since a close event that is handled here destroys nothing
// unless the handler calls Destroy().
void BelfrostFrm::BelfrostFrmClose(wxCloseEvent& event)
{
    // The conditions window has no parent and would not go with this one, so it is destroyed here,
    // for a hide as well as for an Exit.
    if (setCasesFrmOpen) {
        mySetCasesFrm->Destroy();
        setCasesFrmOpen = false;
    }
    if (!event.CanVeto()) {
        // A second forced close can arrive while the first waits for a handler to return.
        // Everything below has been done by then, and the last BusyScope will destroy the window.
        if (m_destroyRequested)
            return;
        // Set before the rest, so that bringToFront() and startTray() do nothing from here on and
        // a returning handler knows it has to destroy the window.
        m_destroyRequested = true;
        // Another start of the program may begin as soon as this one has decided to end.
        if (m_services.exitHook)
            m_services.exitHook();
        // The timer outlives the window; it must not tick into a deleted one. A running check
        // ends with its program.
        timerAlarm->Stop();
        if (m_check)
            m_check->cancel();
        stopSound();
        // Nothing is left to ring: no wake-up timer, no helper, nothing keeping the computer awake.
        m_powerTimer.Stop();
        m_wake->release();
        m_keepAwake->release();
        m_ringAwake->release();
        // A box of ours may be up (the alarm, the notice): end it first, and destroy the window
        // only once the handler that showed it has returned.
        for (auto box = m_showingBoxes.rbegin(); box != m_showingBoxes.rend(); ++box)
            endShowingMessageBox(*box);
        // Ended as Cancel, so an Exit does not count as OK. EndModal() is allowed only while the
        // dialog is modal, hence the test.
        if (m_soundDialog && m_soundDialog->IsModal())
            m_soundDialog->EndModal(wxID_CANCEL);
        Show(false);
        // With a count above 0 a handler further up the stack still uses this window; the
        // BusyScope that brings the count to 0 calls Destroy() instead.
        if (m_busy == 0)
            Destroy();
        return;
    }
    // The notice is already on screen, and one dialog object cannot be shown modally a second
    // time.
    if (std::find(m_showingBoxes.begin(), m_showingBoxes.end(), dlgStillRunning) != m_showingBoxes.end())
        return;
    if (!trayIconReachable()) {
        // With no tray there would be no way back to a hidden window.
        Iconize(true);
        logLine("\n" + _("No system tray is available, so the window was minimised instead of hidden."));
        return;
    }
    Show(false);
    // A value other than 0 means the user has already been told that the program goes on in the
    // tray, so the notice appears only until it has been recorded.
    if (settings::value(*config, settings::kTaskbar))
        return;
    // showBox() has its own scope, but that one ends before the settings are written. If Exit
    // arrives while the notice is up, the count goes from 2 to 1 when showBox() returns, the two
    // writes below run, and it reaches 0 at the end of this method.
    BusyScope busy(this);
    showBox(dlgStillRunning);
    settings::write(*config, settings::kTaskbar, true);
    settings::commit(*config);
}

// Waits until the box is answered and returns its button id. The event loop keeps running inside
// ShowModal(), so timers, the tray and even an Exit are handled meanwhile, and callers must expect
// changed state afterwards.
int BelfrostFrm::showBox(wxMessageDialog* box)
{
    BusyScope busy(this);
    m_showingBoxes.push_back(box);
    const int result = box->ShowModal();
    // A box opened while another is up has to end first, so the last entry is the one that has
    // just returned.
    m_showingBoxes.pop_back();
    return result;
}

BelfrostFrm::BusyScope::BusyScope(BelfrostFrm* frame) : m_frame(frame)
{
    ++m_frame->m_busy;
}

BelfrostFrm::BusyScope::~BusyScope()
{
    // Only the outermost scope finds 0 here. Destroy() on a top-level window queues the deletion
    // for the event loop, so the handler that is ending may still touch the frame on its way out.
    if (--m_frame->m_busy == 0 && m_frame->m_destroyRequested)
        m_frame->Destroy();
}

void BelfrostFrm::MnuaboutBelfrost1031Click(wxCommandEvent& WXUNUSED(event))
{
    showBox(dlgAbout);
}

void BelfrostFrm::MnuStartAtLoginClick(wxCommandEvent& event)
{
    // The toolkit has switched the tick before this runs, so IsChecked() is the state the user
    // wants, not the one on disk. plan() tells what would be touched, and apply() carries it out
    // after any question has been answered.
    const LoginStart start = LoginStart::forUser();
    const LoginStart::Plan plan = start.plan(event.IsChecked());
    if (!plan.handEdited.empty()) {
        wxMessageDialog ask(this, LoginStart::question(plan), "Belfrost", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        // Any answer but Yes, including a box closed by an Exit, leaves the entry alone. The tick
        // has already moved and must be set back from what is really there.
        if (showBox(&ask) != wxID_YES) {
            showStartAtLogin();
            return;
        }
    }
    const wxString problem = start.apply(plan);
    if (!problem.empty())
        logLine("\n" + problem);
    // Read again after a failure too, so that the tick shows the real state and not the wish.
    showStartAtLogin();
}

void BelfrostFrm::BelfrostFrmMenuOpen(wxMenuEvent& event)
{
    // The file may have been added or removed by hand, or by another program, since the last look.
    showStartAtLogin();
    // Lets the toolkit's own handling of an opening menu run as well.
    event.Skip();
}

void BelfrostFrm::showStartAtLogin()
{
    // FindItem() gives null where the menu was built without this item. Check() sends no menu
    // event, so setting the tick here does not run MnuStartAtLoginClick().
    if (wxMenuItem* item = menuBarMain->FindItem(ID_MNU_STARTATLOGIN))
        item->Check(LoginStart::forUser().enabled());
}

void BelfrostFrm::Mnuexit1029Click(wxCommandEvent& WXUNUSED(event))
{
    // The tray's handler wants an event, so an empty one is passed. Exit from this menu then takes
    // the same path as Exit from the icon; Close(true) is the forced close that cannot be vetoed.
    wxCommandEvent exitEvent;
    if (myTaskBarIcon)
        myTaskBarIcon->OnMenuExit(exitEvent);
    else // the tray object is already gone: an Exit is under way
        Close(true);
}

void BelfrostFrm::butSetCasesClick(wxCommandEvent& WXUNUSED(event))
{
    // One conditions window at a time; a further click while it is open does nothing.
    if (setCasesFrmOpen)
        return;
    setCasesFrmOpen = true;
    // Made without a parent, so it is a window of its own and BelfrostFrmClose() has to destroy
    // it. It is given the same check program as the alarm's own checks.
    mySetCasesFrm = new SetCasesFrm(nullptr, 1, _("Set Cancellation Cases"), wxDefaultPosition, wxDefaultSize,
                                    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX, m_services.checkProgram);
    mySetCasesFrm->Show();
}
