// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark reference for start-up: the minimal frame plus one multi-line text box that receives
// about 1.6 KB of text at start-up, as the alarm program's log pane receives its welcome text --
// in 16 appends (the default) or, with the argument "once", in one.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

class TextFrameApp : public wxApp {
public:
    bool OnInit() override
    {
        const bool once = argc > 1 && argv[1] == "once";
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Text Frame", wxDefaultPosition, wxSize(598, 476));
        auto* text = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(24, 176), wxSize(521, 233), wxTE_MULTILINE);
        // Mostly one long paragraph, like the welcome text: pieces without a line break between them.
        wxString all;
        for (int i = 0; i < 16; ++i) {
            wxString piece =
                wxString::Format("Piece %d of the text shown at start-up, words that wrap across the box. ", i);
            piece += (i % 5 == 4) ? "\n" : "And a little more of the same sentence to fill it out. ";
            if (once)
                all += piece;
            else
                text->AppendText(piece);
        }
        if (once)
            text->AppendText(all);
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(TextFrameApp);
