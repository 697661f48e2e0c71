// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window under test in a temporary home, closed with everything it made.
#pragma once

#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"
#include "ui/SetCasesFrm.h"

#include "../unit/TestSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

class MainWindow : public testing::Test {
protected:
    void open()
    {
        frame = new BelfrostFrm(nullptr, 1, "Belfrost", wxDefaultPosition, wxDefaultSize,
                                wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX, testServices(home.dir()));
        frame->Show();
        pumpEvents(100);
    }

    void TearDown() override
    {
        if (setCasesFrmOpen) {
            mySetCasesFrm->Destroy();
            setCasesFrmOpen = false;
        }
        if (frame) {
            frame->timerAlarm->Stop();
            frame->Destroy();
        }
        delete myTaskBarIcon;
        myTaskBarIcon = nullptr;
        delete config; // saves, while the temporary home still exists
        config = nullptr;

        pumpEvents(50);
    }

    wxString log() const { return frame->memoLog->GetValue(); }

    TempHome home;
    BelfrostFrm* frame = nullptr;
};
