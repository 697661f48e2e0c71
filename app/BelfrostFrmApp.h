// SPDX-License-Identifier: GPL-3.0-or-later
// app/: the two programs' entry points (the window program with its one-copy guard, the check program); depends on every other folder.
// The application object.
#pragma once

#include <wx/app.h>

class BelfrostFrmApp : public wxApp {
public:
    ~BelfrostFrmApp() override = default;
    bool OnInit() override;
    int OnExit() override;
};
