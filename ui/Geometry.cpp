// SPDX-License-Identifier: GPL-3.0-or-later
// Sizing the windows to the controls the toolkit draws. Everything about geometry that depends on the
// toolkit and its fonts is here.
#include "ui/Geometry.h"

#include "ui/BelfrostFrm.h"

#include <wx/gbsizer.h>
#include <wx/sizer.h>

#include <algorithm>

void growToNaturalSize(wxWindow* control)
{
    const wxSize built = control->GetSize();
    const wxSize best = control->GetBestSize();
    control->SetMinSize(wxSize(std::max(built.x, best.x), std::max(built.y, best.y)));
}

void fixFrameToSizer(wxWindow* frame, wxWindow* panel, wxSizer* sizer, FrameResize resize)
{
    panel->SetSizer(sizer);
    const wxSize client = sizer->GetMinSize();
    frame->SetClientSize(client);
    panel->SetSize(client);
    panel->Layout();
    const wxSize outer = frame->GetSize();
    frame->SetSizeHints(outer, resize == FrameResize::Fixed ? outer : wxDefaultSize);
}

void fitMainWindowLayout(BelfrostFrm* f)
{
    for (wxWindow* w : {static_cast<wxWindow*>(f->butSetAlarm), static_cast<wxWindow*>(f->spinAlarmHour),
                        static_cast<wxWindow*>(f->spinAlarmMinute), static_cast<wxWindow*>(f->lblAlarmSet),
                        static_cast<wxWindow*>(f->lblStatus), static_cast<wxWindow*>(f->spinArmedHour),
                        static_cast<wxWindow*>(f->spinArmedMinute), static_cast<wxWindow*>(f->checkAutoStart),
                        static_cast<wxWindow*>(f->butSetCases), static_cast<wxWindow*>(f->butTestPage),
                        static_cast<wxWindow*>(f->lblAlarmTime), static_cast<wxWindow*>(f->memoLog)})
        growToNaturalSize(w);
    // The caption above the armed time keeps its width but must fit its text.
    f->lblAlarmCurrentlySetFor->SetMinSize(f->lblAlarmCurrentlySetFor->GetBestSize());

    // Left: the two time rows with their captions, the check box under them.
    auto* left = new wxGridBagSizer(8, 8);
    left->Add(f->lblAlarmTime, wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    left->Add(f->spinAlarmHour, wxGBPosition(0, 1));
    left->Add(f->spinAlarmMinute, wxGBPosition(0, 2));
    // On a 12-hour clock, AM or PM after the minutes, as the time reads.
    int soundColumn = 3;
    if (f->choiceAlarmHalf) {
        left->Add(f->choiceAlarmHalf, wxGBPosition(0, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
        soundColumn = 4;
    }
    left->Add(f->butAlarmSound, wxGBPosition(0, soundColumn), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    left->Add(f->lblAlarmCurrentlySetFor, wxGBPosition(1, 0), wxGBSpan(1, 3), wxTOP, 4);
    left->Add(f->spinArmedHour, wxGBPosition(2, 1));
    left->Add(f->spinArmedMinute, wxGBPosition(2, 2));
    if (f->choiceArmedHalf)
        left->Add(f->choiceArmedHalf, wxGBPosition(2, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    left->Add(f->checkAutoStart, wxGBPosition(3, 0), wxGBSpan(1, 3), wxLEFT | wxTOP, 8);

    // Middle: "Status" over the large state label.
    auto* middle = new wxBoxSizer(wxVERTICAL);
    middle->Add(f->lblStatus, 0, wxBOTTOM, 4);
    middle->Add(f->lblAlarmSet, 1, wxEXPAND);

    // Right: the three buttons, stacked.
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(f->butSetAlarm, 0, wxEXPAND | wxBOTTOM, 7);
    right->Add(f->butSetCases, 0, wxEXPAND | wxBOTTOM, 7);
    right->Add(f->butTestPage, 0, wxEXPAND);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(left, 0);
    top->AddSpacer(24);
    top->Add(middle, 0, wxEXPAND);
    top->AddSpacer(16);
    top->Add(right, 0);

    // Under them, the days the alarm repeats on.
    auto* days = new wxBoxSizer(wxHORIZONTAL);
    growToNaturalSize(f->lblRepeat);
    days->Add(f->lblRepeat, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    for (wxCheckBox* day : f->checkRepeatDay) {
        growToNaturalSize(day);
        days->Add(day, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    }

    growToNaturalSize(f->checkKeepAwake);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0, wxLEFT | wxRIGHT | wxTOP, 24);
    all->Add(days, 0, wxLEFT | wxRIGHT | wxTOP, 24);
    all->Add(f->checkKeepAwake, 0, wxLEFT | wxRIGHT | wxTOP, 24);
    all->Add(f->memoLog, 1, wxEXPAND | wxALL, 24);
    fixFrameToSizer(f, f->panelMain, all, FrameResize::Fixed);
}
