// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide log target and assertion handler.
#include "ui/LogRouting.h"

#include "ui/BelfrostFrm.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/thread.h>
#include <wx/weakref.h>

#include <cstdio>

namespace {

// Passes library log records and failed assertions through deliver(), which writes to standard
// error and then to the main window's log if there is one. routeLibraryMessages installs both
// sources, and setLogFrame names the window. The reference is weak, so it becomes null when the
// frame is destroyed.
wxWeakRef<BelfrostFrm> g_frame;

void deliver(const wxString& line)
{
    std::fprintf(stderr, "Belfrost: %s\n", static_cast<const char*>(line.utf8_str()));
    // Writing to the log may itself log (a log file that cannot be written): such a message
    // goes to standard error only, or it would loop.
    static bool delivering = false;
    if (delivering)
        return;
    // Window controls belong to the main thread, so other threads queue a copy of the line. The
    // frame is tested again when the call runs, as it may have gone by then.
    if (!wxIsMainThread()) {
        if (wxTheApp)
            wxTheApp->CallAfter([line] {
                if (g_frame && g_frame->memoLog)
                    g_frame->logLine("\n" + line);
            });
        return;
    }
    if (g_frame && g_frame->memoLog) {
        delivering = true;
        g_frame->logLine("\n" + line);
        delivering = false;
    }
}

class PaneLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& WXUNUSED(info)) override
    {
        switch (level) {
        case wxLOG_FatalError:
        case wxLOG_Error:
            deliver(wxString::Format(_("Error: %s"), msg));
            break;
        case wxLOG_Warning:
            deliver(wxString::Format(_("Warning: %s"), msg));
            break;
        case wxLOG_Message:
            deliver(msg);
            break;
        // Lesser levels, such as verbose and debug records, stay out of the window's log.
        default:
            std::fprintf(stderr, "Belfrost: %s\n", static_cast<const char*>(msg.utf8_str()));
        }
    }
};

void onAssertFailure(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    deliver(wxString::Format("Internal check failed: %s (%s) in %s at %s:%d", msg, cond, func, file, line));
}

} // namespace

void routeLibraryMessages()
{
    // SetActiveTarget hands back the previous target, which the caller must delete.
    delete wxLog::SetActiveTarget(new PaneLog);
    wxSetAssertHandler(onAssertFailure);
}

void setLogFrame(BelfrostFrm* frame)
{
    g_frame = frame;
}
