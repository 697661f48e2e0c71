// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark reference: the smallest wxWidgets program with a window -- one empty frame, shown at
// start-up -- built with the same compiler flags and libraries as the alarm program.
#include <wx/app.h>
#include <wx/frame.h>

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Minimal Frame", wxDefaultPosition, wxSize(598, 476));
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(MinimalApp);
