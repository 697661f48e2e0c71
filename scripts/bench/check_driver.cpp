// Benchmark driver: one condition check as the alarm runs it -- the stored conditions read from a
// settings file, walked newest first, each page fetched with CurlFetcher and turned into text.
// Usage: check_driver SETTINGS-FILE [--repeat N | --request]
//   prints the outcome ("match INDEX", "no match" or "count missing"); with --repeat, also the seconds of
//   each of N checks on stderr as "check_seconds S". With --request it checks nothing and prints the request
//   the window program sends to belfrost-check for these conditions (alarm/CheckProtocol.h), so that the real
//   check program can be timed on its own with `belfrost-check < REQUEST`.
#include "alarm/CheckProtocol.h"
#include "alarm/ConditionCheck.h"
#include "web/CurlFetcher.h"
#include "text/TextExtract.h"
#include "settings/SettingsStore.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double monotonicSeconds()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The program's download step, without its window: the fetch limits cut to the time left, the text
// of the page, or "" after a failure (reported on stderr like the program's log line).
wxString downloadText(const wxString& url, long timeoutSeconds)
{
    FetchLimits limits;
    if (timeoutSeconds > 0) {
        limits.transferTimeoutSeconds = std::min(limits.transferTimeoutSeconds, timeoutSeconds);
        limits.connectTimeoutSeconds = std::min(limits.connectTimeoutSeconds, timeoutSeconds);
    }
    CurlFetcher fetcher(limits);
    const FetchResult result = fetcher.fetch(url);
    if (!result.ok) {
        std::fprintf(stderr, "Could not fetch %s: %s.\n", static_cast<const char*>(url.utf8_str()),
                     static_cast<const char*>(result.failureReason.utf8_str()));
        return wxString();
    }
    return extractText(result.body, result.contentType).text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SETTINGS-FILE [--repeat N | --request]\n", argv[0]);
        return 2;
    }
    int repeat = 1;
    bool timed = false;
    const bool requestOnly = argc == 3 && std::strcmp(argv[2], "--request") == 0;
    if (argc >= 4 && std::strcmp(argv[2], "--repeat") == 0) {
        repeat = std::max(1, std::atoi(argv[3]));
        timed = true;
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
    if (requestOnly) {
        if (!problems.empty())
            return 1;
        // The string is kept: utf8_str() may point into it rather than copy.
        const wxString request = encodeCheckRequest(config, kCheckBudgetSeconds);
        const wxScopedCharBuffer utf8 = request.utf8_str();
        std::fwrite(utf8.data(), 1, utf8.length(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    CheckEnvironment env;
    env.download = downloadText;
    env.seconds = monotonicSeconds;
    env.log = [](const wxString& text) { std::fprintf(stderr, "%s\n", static_cast<const char*>(text.utf8_str())); };

    CheckResult result;
    for (int i = 0; i < repeat; ++i) {
        const double start = monotonicSeconds();
        result = walkConditions(config, env);
        if (timed)
            std::fprintf(stderr, "check_seconds %.6f\n", monotonicSeconds() - start);
    }
    if (result.kind == CheckResult::Kind::Match)
        std::printf("match %d\n", result.index);
    else if (result.kind == CheckResult::Kind::CountMissing)
        std::printf("count missing\n");
    else
        std::printf("no match\n");
    return 0;
}
