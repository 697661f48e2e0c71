// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry: reading, planning a change, and carrying it out.
#include "files/LoginStart.h"

#include "Version.h"

#include "files/Xdg.h"

#include <wx/ffile.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>
#include <wx/utils.h>

namespace {

// The file the README once told users to copy into their autostart folder, in each version that
// was installed. An unchanged copy is Belfrost's own, and is replaced without asking.
const char* const kShippedOldEntries[] = {
    "[Desktop Entry]\nType=Application\nName=Belfrost\nComment=Start the Belfrost alarm clock at login (copy "
    "this file to ~/.config/autostart to enable it)\nExec=belfrost --minimized\nIcon=belfrost\nTerminal=false\n"
    "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n",
    "[Desktop Entry]\nType=Application\nName=Belfrost\nComment=Start the Belfrost alarm clock at login (copy "
    "this file to ~/.config/autostart to enable it)\nExec=belfrost\nIcon=belfrost\nTerminal=false\n"
    "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n",
};

// The whole file as bytes (desktop entries are UTF-8), or false when it cannot be read.
bool readText(const wxString& path, wxString* text)
{
    wxLogNull quiet;
    wxFFile file(path, "rb");
    return file.IsOpened() && file.ReadAll(text, wxConvUTF8);
}

// An entry a desktop would not start: the autostart rules' Hidden=true, or GNOME's own switch.
bool switchedOff(const wxString& text)
{
    bool inMainGroup = false;
    wxStringTokenizer lines(text, "\n");
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken().Trim().Trim(false);
        if (line.StartsWith("[")) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const wxString key = line.BeforeFirst('=').Trim();
        const wxString value = line.AfterFirst('=').Trim(false);
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

bool isShippedOldEntry(const wxString& text)
{
    for (const char* shipped : kShippedOldEntries)
        if (text == shipped)
            return true;
    return false;
}

} // namespace

LoginStart::LoginStart(wxString autostartDir, wxString program)
    : m_dir(std::move(autostartDir)), m_program(std::move(program))
{
}

LoginStart LoginStart::forUser()
{
    const wxString self = wxStandardPaths::Get().GetExecutablePath();
    wxPathList path;
    path.AddEnvList("PATH");
    const wxString found = path.FindAbsoluteValidPath("belfrost");
    const bool onPath = !found.empty() && wxFileName(found).SameAs(wxFileName(self));
    return LoginStart(xdg::configHome() + "/autostart", onPath ? wxString("belfrost") : self);
}

wxString LoginStart::entryPath() const
{
    return m_dir + "/" BELFROST_APP_ID ".desktop";
}

wxString LoginStart::oldEntryPath() const
{
    return m_dir + "/belfrost-autostart.desktop";
}

wxString LoginStart::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Belfrost\n"
           "Comment=Starts the Belfrost alarm clock in the tray (File > Start Belfrost when I log in)\n"
           "Exec=" +
           execArgument(m_program) +
           " --minimized\n"
           "Icon=" BELFROST_APP_ID "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool LoginStart::enabled() const
{
    for (const wxString& file : {entryPath(), oldEntryPath()}) {
        wxString text;
        if (wxFileName::FileExists(file) && (!readText(file, &text) || !switchedOff(text)))
            return true;
    }
    return false;
}

LoginStart::Plan LoginStart::plan(bool enable) const
{
    Plan plan;
    plan.enable = enable;
    const wxString ours = entryText();
    wxString text;
    if (wxFileName::FileExists(entryPath())) {
        const bool same = readText(entryPath(), &text) && text == ours;
        if (enable) {
            plan.write = !same;
        } else {
            plan.remove.Add(entryPath());
        }
        if (!same)
            plan.handEdited.Add(entryPath());
    } else {
        plan.write = enable;
    }
    // The old entry goes at any change: with it and ours both there, the program would start twice.
    if (wxFileName::FileExists(oldEntryPath())) {
        plan.remove.Add(oldEntryPath());
        if (!readText(oldEntryPath(), &text) || !isShippedOldEntry(text))
            plan.handEdited.Add(oldEntryPath());
    }
    return plan;
}

wxString LoginStart::question(const Plan& plan)
{
    wxString files;
    for (const wxString& file : plan.handEdited)
        files += "\n" + file;
    // TRANSLATORS: followed by the files' names, one on each line.
    return wxPLURAL("This autostart file was changed by hand:", "These autostart files were changed by hand:",
                    static_cast<unsigned>(plan.handEdited.size())) +
           files + "\n\n" +
           (plan.enable ? _("Replace it with Belfrost's own entry, so that Belfrost starts when you log in?")
                        : _("Remove it, so that Belfrost no longer starts when you log in?"));
}

wxString LoginStart::apply(const Plan& plan) const
{
    wxLogNull quiet; // the reason is returned in the log's words
    if (plan.write) {
        if (!wxFileName::DirExists(m_dir) && !wxFileName::Mkdir(m_dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            // TRANSLATORS: %s is the folder's name.
            return wxString::Format(_("The autostart folder %s could not be created."), m_dir);
        wxTempFile file;
        if (!file.Open(entryPath()) || !file.Write(entryText(), wxConvUTF8) || !file.Commit()) {
            file.Discard();
            // TRANSLATORS: %s is the file's name.
            return wxString::Format(_("The autostart file %s could not be written."), entryPath());
        }
    }
    for (const wxString& file : plan.remove)
        if (wxFileName::FileExists(file) && !wxRemoveFile(file))
            // TRANSLATORS: %s is the file's name.
            return wxString::Format(_("The autostart file %s could not be removed."), file);
    return wxString();
}

wxString LoginStart::execArgument(const wxString& path)
{
    // Two layers of escaping: the Exec key's own (a percent sign doubled; inside double quotes a
    // backslash before each of " ` $ \), then the escapes of every string value (a backslash
    // doubled, control characters as \n, \t, \r).
    wxString exec;
    bool plain = true;
    for (const wxUniChar c : path) {
        if (c == '%') {
            exec += "%%";
            continue;
        }
        plain = plain && (wxIsalnum(c) || wxString("/._+-,:@=").Find(c) != wxNOT_FOUND);
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            exec += '\\';
        exec += c;
    }
    if (!plain)
        exec = "\"" + exec + "\"";
    wxString value;
    for (const wxUniChar c : exec) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}
