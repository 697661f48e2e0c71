// SPDX-License-Identifier: GPL-3.0-or-later
// Tab order and accessible names of the main window and the editor. The windows are built in the
// order of their original design, where the buttons came before the time fields; keyboard users
// need the order they read in, so it is set here, after the controls exist.
#include "ui/KeyboardAccess.h"

#include "files/Translations.h"
#include "ui/Accessibility.h"
#include "ui/BelfrostFrm.h"
#include "ui/SetCasesFrm.h"

#include <wx/window.h>

void setTabOrder(std::initializer_list<wxWindow*> order)
{
    wxWindow* previous = nullptr;
    for (wxWindow* w : order) {
        if (previous) {
            w->MoveAfterInTabOrder(previous);
        } else {
            wxWindow* first = w->GetParent()->GetChildren().GetFirst()->GetData();
            if (first != w)
                w->MoveBeforeInTabOrder(first);
        }
        previous = w;
    }
}

void prepareMainWindowForKeyboard(BelfrostFrm* f)
{
    wxCheckBox* const* days = f->checkRepeatDay;
    setTabOrder({f->lblAlarmTime,
                 f->spinAlarmHour,
                 f->spinAlarmMinute,
                 f->butAlarmSound,
                 f->lblRepeat,
                 days[0],
                 days[1],
                 days[2],
                 days[3],
                 days[4],
                 days[5],
                 days[6],
                 f->butSetAlarm,
                 f->butSetCases,
                 f->butTestPage,
                 f->lblStatus,
                 f->lblAlarmSet,
                 f->lblAlarmCurrentlySetFor,
                 f->spinArmedHour,
                 f->spinArmedMinute,
                 f->checkAutoStart,
                 f->checkKeepAwake,
                 f->memoLog});

    // A 12-hour clock's AM or PM comes after the minutes, as the time reads.
    if (f->choiceAlarmHalf)
        f->choiceAlarmHalf->MoveAfterInTabOrder(f->spinAlarmMinute);
    if (f->choiceArmedHalf)
        f->choiceArmedHalf->MoveAfterInTabOrder(f->spinArmedMinute);

    // Buttons, check boxes and labels are named by their own text; the fields beside a caption are not.
    setAccessibleName(f->spinAlarmHour, _("Alarm hour"));
    setAccessibleName(f->spinAlarmMinute, _("Alarm minute"));
    setAccessibleName(f->spinArmedHour, _("Alarm currently set for, hour"));
    setAccessibleName(f->spinArmedMinute, _("Alarm currently set for, minute"));
    if (f->choiceAlarmHalf)
        setAccessibleName(f->choiceAlarmHalf, _("Alarm AM or PM"));
    if (f->choiceArmedHalf)
        setAccessibleName(f->choiceArmedHalf, _("Alarm currently set for, AM or PM"));
    setAccessibleName(f->memoLog, _("Program output"));
    // The button beside the time reads "Sound…"; heard alone, the name says whose sound.
    setAccessibleName(f->butAlarmSound, trUtf8("Alarm Sound\u2026"));
}

void prepareEditorForKeyboard(SetCasesFrm* e)
{
    setTabOrder({e->lblUrl, e->txtUrl, e->lblHr, e->spinHr, e->lblMin, e->spinMin, e->checkCancel, e->lblCancelText,
                 e->txtDelay, e->checkLoose, e->butSet, e->listBoxDelay, e->butUp, e->butDown, e->butCheckNow,
                 e->busyCheck, e->butDeleteCondition, e->txtAnswer});

    setAccessibleName(e->txtUrl, e->lblUrl->GetLabelText());
    setAccessibleName(e->spinHr, _("Delay hour"));
    setAccessibleName(e->spinMin, _("Delay minute"));
    setAccessibleName(e->txtDelay, e->lblCancelText->GetLabelText());
    setAccessibleName(e->listBoxDelay, _("Conditions"));
    setAccessibleName(e->busyCheck, _("Checking"));
    setAccessibleName(e->txtAnswer, _("Answer of Check Now"));
}
