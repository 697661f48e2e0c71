// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark driver: one condition check as the check program runs it -- the stored conditions read
// from a settings file, their pages fetched at once and turned into text, the walk newest first.
// Usage: check_driver SETTINGS-FILE [--one-at-a-time] [--repeat N | --request]
//   prints the outcome ("match INDEX", "no match" or "count missing"); with --repeat, also the seconds of
//   each of N checks on stderr as "check_seconds S". With --one-at-a-time the pages are fetched one after
//   the other, as the check did before it fetched them together. With --request it checks nothing and
//   prints the request the window program sends to belfrost-check for these conditions
//   (alarm/CheckProtocol.h), so that the real check program can be timed on its own.
#include "alarm/CheckProtocol.h"
#include "alarm/PageCheck.h"
#include "settings/SettingsStore.h"
#include "web/CurlMultiFetcher.h"

#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SETTINGS-FILE [--one-at-a-time] [--repeat N | --request]\n", argv[0]);
        return 2;
    }
    int repeat = 1;
    bool timed = false;
    bool requestOnly = false;
    bool oneAtATime = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--request") == 0) {
            requestOnly = true;
        } else if (std::strcmp(argv[i], "--one-at-a-time") == 0) {
            oneAtATime = true;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
            timed = true;
        }
    }

    wxInitializer init;
    if (!init.IsOk()) {
        std::fprintf(stderr, "wxWidgets did not start\n");
        return 2;
    }
    wxArrayString problems;
    DurableFileConfig config(wxString::FromUTF8(argv[1]), wxString(), &problems);
    for (const auto& problem : problems)
        std::fprintf(stderr, "%s\n", static_cast<const char*>(problem.utf8_str()));
    const CheckRequest request = CheckRequest::forStore(config, kCheckBudgetSeconds);
    if (requestOnly) {
        if (!problems.empty())
            return 1;
        // The string is kept: utf8_str() may point into it rather than copy.
        const wxString text = encodeCheckRequest(request);
        const wxScopedCharBuffer utf8 = text.utf8_str();
        std::fwrite(utf8.data(), 1, utf8.length(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!request.countFound) {
        std::printf("count missing\n");
        return 0;
    }

    PageCheckEvents events;
    events.log = [](const wxString& text) { std::fprintf(stderr, "%s\n", static_cast<const char*>(text.utf8_str())); };
    PageCheckOptions options;
    if (oneAtATime)
        options.maxTransfers = 1;
    CheckResult result;
    for (int i = 0; i < repeat; ++i) {
        const double start = monotonicSeconds();
        result = checkPages(request.conditions, options, events);
        if (timed)
            std::fprintf(stderr, "check_seconds %.6f\n", monotonicSeconds() - start);
    }
    if (result.kind == CheckResult::Kind::Match)
        std::printf("match %d\n", result.index);
    else
        std::printf("no match\n");
    return 0;
}
