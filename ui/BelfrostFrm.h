// SPDX-License-Identifier: GPL-3.0-or-later
// ui/: the windows, the tray icon, their layout, message boxes and log routing; depends on alarm/, sound/, settings/, conditions/, files/ and wx core.
// The main window: alarm time inputs, the armed time, the state label, the log pane and menus.
#pragma once

#include "alarm/AlarmClock.h"
#include "files/LogFile.h"
#include "settings/Settings.h"
#include "ui/FrameServices.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class AlarmSound;
struct SoundChoice;
class CheckRunner;
class DesktopNotifier;
class RingNotifier;
class CancellationTaskBar;
class SetCasesFrm;
class SleepInhibitor;
class WakeTimer;
class wxConfigBase;

// Process-wide state shared by the windows.
extern wxConfigBase* config;
extern CancellationTaskBar* myTaskBarIcon;
extern SetCasesFrm* mySetCasesFrm;
extern bool setCasesFrmOpen;

enum {
    ID_PANELMAIN = 1001,
    ID_MEMOLOG = 1002,
    ID_BUTSETALARM = 1003,
    ID_SPINALARMHOUR = 1004,
    ID_SPINALARMMINUTE = 1005,
    ID_LBLALARMSET = 1008,
    ID_LBLSTATUS = 1009,
    ID_SPINARMEDHOUR = 1010,
    ID_SPINARMEDMINUTE = 1011,
    ID_TIMERALARM = 1012,
    ID_CHECKAUTOSTART = 1013,
    ID_BUTSETCASES = 1019,
    ID_BUTTESTPAGE = 1021,
    ID_LBLALARMTIME = 1022,
    ID_LBLALARMCURRENTLYSETFOR = 1023,
    ID_MNU_SETALARM_1025 = 1025,
    ID_MNU_SETCANCELLATIONCONDITIONS_1026 = 1026,
    ID_MNU_TESTALARM_1027 = 1027,
    ID_MNU_EXIT_1029 = 1029,
    ID_MNU_ABOUTBELFROST_1031 = 1031,
    ID_LBLREPEAT = 1032,
    ID_CHECKREPEATDAY = 1033, // seven ids, Monday first
    ID_CHECKKEEPAWAKE = 1040,
    ID_MNU_STARTATLOGIN = 1041,
    ID_MNU_ALARMSOUND = 1042,
    ID_BUTALARMSOUND = 1043,
    ID_CHOICEALARMHALF = 1044, // AM or PM, on a 12-hour clock
    ID_CHOICEARMEDHALF = 1045,
    kBellTimerId = 1100, // rings the system bell when no audio output works
    kPowerTimerId = 1101, // reads the wake-up helper's answer soon after it starts
    kSoundWatchTimerId = 1102, // logs what the sound meets while it plays
};

class BelfrostFrm : public wxFrame {
public:
    BelfrostFrm(wxWindow* parent, wxWindowID id = 1, const wxString& title = "Belfrost",
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX,
                FrameServices services = FrameServices());
    ~BelfrostFrm() override;

    void CreateGUIControls();

    void BelfrostFrmClose(wxCloseEvent& event);
    void timerAlarmTimer(wxTimerEvent& event);
    void butSetAlarmClick(wxCommandEvent& event);
    void butSetCasesClick(wxCommandEvent& event);
    void butTestPageClick(wxCommandEvent& event);
    void Mnuexit1029Click(wxCommandEvent& event);
    void MnuaboutBelfrost1031Click(wxCommandEvent& event);
    void checkKeepAwakeClick(wxCommandEvent& event);
    // "Start Belfrost when I log in": writes or removes the autostart entry (LoginStart decides).
    void MnuStartAtLoginClick(wxCommandEvent& event);
    void BelfrostFrmMenuOpen(wxMenuEvent& event);
    // "Alarm Sound…" (the File menu, or the button beside the alarm time): OK stores the choice.
    void alarmSoundClick(wxCommandEvent& event);

    // Starts the check of the conditions in the check program; its lines and its decision
    // come back through the event loop.
    void checkCancellation(double budgetSeconds);

    // Appends one text to the log pane and, with the date and time, to the log file.
    void logLine(const wxString& text);
    // Sets the alarm-state label: text first, then the background colour.
    void setAlarmState(const wxString& text, const wxColour& background);
    // Shows and raises the window (also when a second start of the program asks for it).
    void bringToFront();
    // Puts the program's icon in the tray, once; the window queues it for the event loop's first turn.
    void startTray();

    // The alarm's state; the window only shows it.
    const AlarmClock& alarmClock() const { return m_clock; }
    // The wake-up timer the window keeps set for the next ring.
    const WakeTimer& wakeTimer() const { return *m_wake; }

    wxMessageDialog* dlgAbout;
    wxTimer* timerAlarm;
    wxMessageDialog* dlgAlarm;
    wxMenuBar* menuBarMain;
    wxMessageDialog* dlgStillRunning;
    wxStaticText* lblAlarmCurrentlySetFor;
    wxStaticText* lblAlarmTime;
    wxButton* butTestPage;
    wxButton* butSetCases;
    wxCheckBox* checkAutoStart;
    wxCheckBox* checkKeepAwake;
    wxStaticText* lblRepeat;
    wxCheckBox* checkRepeatDay[7]; // Monday first
    wxSpinCtrl* spinArmedMinute;
    wxSpinCtrl* spinArmedHour;
    wxStaticText* lblStatus;
    wxStaticText* lblAlarmSet;
    wxSpinCtrl* spinAlarmMinute;
    wxSpinCtrl* spinAlarmHour;
    // Where the user's locale reads times on a 12-hour clock, the hour spins run 1-12 and these choose
    // AM or PM (the locale's words); null on a 24-hour clock.
    wxChoice* choiceAlarmHalf = nullptr;
    wxChoice* choiceArmedHalf = nullptr;
    wxButton* butSetAlarm;
    wxButton* butAlarmSound;
    wxTextCtrl* memoLog = nullptr;
    wxPanel* panelMain;

private:
    // Counts handlers that are waiting in a modal box or a fetch; an Exit that arrives meanwhile
    // destroys the window only when the last of them has returned.
    class BusyScope {
    public:
        explicit BusyScope(BelfrostFrm* frame);
        ~BusyScope();

    private:
        BelfrostFrm* m_frame;
    };

    void applyStartupSettings();
    // The sound, the ring rounds and the snooze from now on.
    void useSoundSettings(const settings::SoundSettings& sound);
    // Ticks "Start Belfrost when I log in" when an autostart entry exists (on Windows there is no such item).
    void showStartAtLogin();
    // Shows one of the window's message boxes, remembering it so that Exit can end it.
    int showBox(wxMessageDialog* box);
    // Carries out what the alarm clock asked for, then shows its state.
    void applySteps(const AlarmSteps& steps);
    void showState();
    // Shows one sentence as a desktop notification; without a notification service, logs one line once.
    void notify(const wxString& text);
    void notificationFailed(const wxString& text);
    int chosenRepeatDays() const;
    // The alarm time's hour, 0-23, as the inputs show it; and the other way, into the inputs.
    int alarmHour() const;
    void showAlarmHour(int hour);
    // Shows the armed time's hour (0-23; a stored hour outside that range as it is).
    void showArmedHour(int hour);
    // The local wall-clock minute and the second within it, read once per handler.
    struct Now {
        WallClock minute;
        int second = 0;
    };
    Now now() const;
    // Sets the wake-up timer for the next ring (or releases it) and holds or releases what keeps
    // the computer awake; reads the helper's news. Runs from the event loop, after the window shows.
    void updatePower();
    void queuePowerUpdate();
    // What the alarm plays, from the sound settings.
    SoundChoice soundChoice() const;
    // Logs what the sound has met since the last look.
    void logSoundProblems();
    void startSound();
    void stopSound();
    void showAlarmBox();
    // Sends the ring's notification ("Alarm — 6:30" with "Stop" and "Snooze").
    void showRingNotice(const wxString& summary);
    // "Stop" or "Snooze" in the ring's notification: answers the "Alarm!" box as its buttons do.
    void ringAnsweredElsewhere(int answer);
    void OnBellTimer(wxTimerEvent& event);

    FrameServices m_services;
    AlarmClock m_clock;
    std::unique_ptr<CheckRunner> m_check;
    wxString m_tooltip;
    int m_busy = 0;
    bool m_destroyRequested = false;
    std::vector<wxMessageDialog*> m_showingBoxes; // innermost last
    LogFile m_logFile;
    std::unique_ptr<AlarmSound> m_sound;
    settings::SoundSettings m_soundSettings;
    class AlarmSoundDlg* m_soundDialog = nullptr; // while "Alarm Sound…" is open
    wxTimer m_bellTimer;
    wxTimer m_soundWatch;
    size_t m_soundProblemsLogged = 0;
    bool m_notifyFailureLogged = false;
    std::unique_ptr<WakeTimer> m_wake;
    std::unique_ptr<SleepInhibitor> m_keepAwake; // "Keep the computer awake while the alarm is set"
    std::unique_ptr<SleepInhibitor> m_ringAwake; // while the alarm sounds
    wxTimer m_powerTimer;
    bool m_powerUpdateQueued = false;
    wxString m_wakeNotice; // why the computer may sleep through the alarm, shown in the tooltip
    std::unique_ptr<DesktopNotifier> m_desktopNotifier; // made at the first notification
    std::unique_ptr<RingNotifier> m_ringNotifier;       // made at the first ring
    // An answer from the ring's notification: the "Alarm!" box ends with it (wxID_OK stops, wxID_CANCEL
    // snoozes); 0 while none came.
    int m_ringAnswer = 0;

    wxDECLARE_EVENT_TABLE();
};

// Yellow (255, 255, 0), the background of an armed alarm.
extern const wxColour kArmedColour;
