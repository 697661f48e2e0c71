// SPDX-License-Identifier: GPL-3.0-or-later
// The check program: reads a check request on stdin, checks the conditions' pages and reports what it
// does as event lines on stdout (see alarm/CheckProtocol.h). Runs apart from the GUI so that nothing a
// page does can take the alarm down with it.
#include "alarm/CheckProtocol.h"
#include "alarm/PageCheck.h"
#include "files/PageCopy.h"
#include "files/Translations.h"

#include <wx/init.h>
#include <wx/translation.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Sends one event line at once; when the GUI is gone there is nobody left to tell.
void emit(const wxString& line)
{
    const wxScopedCharBuffer utf8 = line.utf8_str();
    if (std::fwrite(utf8.data(), 1, utf8.length(), stdout) != utf8.length() || std::fflush(stdout) != 0)
        std::exit(3);
}

void logText(const wxString& text)
{
    emit(logEventLine(text));
}

std::string readAllOfStdin()
{
    std::string input;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        input.append(buffer, n);
    return input;
}

// A copy of the last page fetched, for the user to look at; only a convenience, so a copy that
// cannot be written is told once per check, and the check goes on.
void keepPageCopy(const std::string& body)
{
    static bool told = false;
    const wxString problem = writePageCopy(body);
    if (problem.empty() || told)
        return;
    told = true;
    // TRANSLATORS: %s is why, e.g. "the folder /home/ann/.cache/Belfrost could not be created".
    logText("\n" + wxString::Format(_("Output Error: the copy of the page was not kept: %s."), problem));
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The request and the event lines are bytes: in the C library's text mode Windows would end
    // the request at a Ctrl-Z in a phrase and turn every line end into CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fputs("belfrost-check: could not initialise the wx library\n", stderr);
        return 1;
    }
    // Its log lines and reasons reach the user's log: in the user's language, while the pages are
    // read under the C locale. A catalogue that cannot be read is said by the window program.
    loadUserCatalogues();

    const std::string input = readAllOfStdin();
    CheckRequest request;
    wxString error;
    if (!decodeCheckRequest(wxString::FromUTF8(input.data(), input.size()), &request, &error)) {
        std::fprintf(stderr, "belfrost-check: bad request: %s\n", static_cast<const char*>(error.utf8_str()));
        return 2;
    }

    PageCheckEvents events;
    events.log = logText;
    events.label = [](const wxString& text) { emit(labelEventLine(text)); };
    events.fetch = [](int index, bool ok, const wxString& reason) { emit(fetchEventLine(index, ok, reason)); };
    events.page = keepPageCopy;
    PageCheckOptions options;
    options.budgetSeconds = request.budgetSeconds;

    if (request.detail) {
        CheckAnswer answer;
        const CheckResult result = checkInDetail(request.conditions.front(), options, events, &answer);
        emit(answerEventLine(answer));
        emit(resultEventLine(result));
        return 0;
    }
    if (!request.countFound) {
        logText(wxString("\n") + _("Failed to get number of conditions."));
        CheckResult missing;
        missing.kind = CheckResult::Kind::CountMissing;
        emit(resultEventLine(missing));
        return 0;
    }
    emit(resultEventLine(checkPages(request.conditions, options, events)));
    return 0;
}
