// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the GUI tests inside a real wx application and event loop (under an X server). A failed
// library assertion fails the running test instead of showing a dialog.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/log.h>

namespace {

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE() << "wx assertion failed: " << msg.utf8_str() << " (" << cond.utf8_str() << ") in "
                  << func.utf8_str() << " at " << file.utf8_str() << ":" << line;
}

class StderrLog : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override
    {
        fprintf(stderr, "wx log: %s\n", static_cast<const char*>(msg.utf8_str()));
    }
};

class GuiTestApp : public wxApp {
public:
    bool OnInit() override
    {
        wxSetAssertHandler(failOnAssert);
        delete wxLog::SetActiveTarget(new StderrLog);
        CallAfter([this] {
            m_result = RUN_ALL_TESTS();
            ExitMainLoop();
        });
        return true;
    }
    int OnRun() override
    {
        wxApp::OnRun();
        return m_result;
    }
    // The tests create and close windows; the loop ends only when they are done.
    bool OnExceptionInMainLoop() override { throw; }

private:
    int m_result = 1;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new GuiTestApp);
    return wxEntry(argc, argv);
}
