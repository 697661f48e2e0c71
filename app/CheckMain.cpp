// The check program: reads a check request on stdin, walks the conditions newest first, fetching
// each page, and reports what it does as event lines on stdout (see alarm/CheckProtocol.h).
// Runs apart from the GUI so that nothing a page does can take the alarm down with it.
#include "alarm/CheckProtocol.h"
#include "alarm/ConditionCheck.h"
#include "files/PageCopy.h"
#include "web/CurlFetcher.h"
#include "text/TextExtract.h"

#include <wx/init.h>
#include <wx/memconf.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr int kRetryDelaySeconds = 3;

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

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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
    logText("\nOutput Error: the copy of the page was not kept: " + problem + ".");
}

class PageDownloader {
public:
    void setIndex(int index) { m_index = index; }
    // "Check Now" fetches once: the user is waiting for the answer.
    void setRetries(bool retries) { m_retries = retries; }
    // Whether the last download reached its page, and why not.
    bool reached() const { return m_reached; }
    const wxString& reason() const { return m_reason; }

    // The page's visible text, or "" after reporting why there is none. Passing failures are
    // tried again every few seconds while the time allows.
    wxString download(const wxString& url, long timeoutSeconds)
    {
        const double deadline = monotonicSeconds() + static_cast<double>(timeoutSeconds);
        for (;;) {
            const long left = static_cast<long>(std::floor(deadline - monotonicSeconds()));
            FetchLimits limits;
            limits.transferTimeoutSeconds = std::clamp(left, 1L, limits.transferTimeoutSeconds);
            limits.connectTimeoutSeconds = std::clamp(left, 1L, limits.connectTimeoutSeconds);
            const FetchResult result = CurlFetcher(limits).fetch(url);
            emit(fetchEventLine(m_index, result.ok, result.failureReason));
            m_reached = result.ok;
            m_reason = result.failureReason;
            if (result.ok)
                return textOf(url, result);
            if (m_retries && result.transient && deadline - monotonicSeconds() - kRetryDelaySeconds >= 1.0) {
                logText(wxString::Format("\nTrying %s again in %d s: %s.", url, kRetryDelaySeconds,
                                     result.failureReason));
                wxSleep(kRetryDelaySeconds);
                continue;
            }
            logText("\nCONNECTION FAILURE");
            emit(labelEventLine("CONNECTION FAILURE"));
            logText(wxString::Format("\nCould not fetch %s: %s.", url, result.failureReason));
            return wxString();
        }
    }

private:
    int m_index = -1;
    bool m_retries = true;
    bool m_reached = false;
    wxString m_reason;

    static wxString textOf(const wxString& url, const FetchResult& result)
    {
        keepPageCopy(result.body);
        const ExtractedText extracted = extractText(result.body, result.contentType);
        if (!extracted.problem.empty())
            logText(wxString::Format("\nNo text found at %s: %s.", url, extracted.problem));
        return extracted.text;
    }
};

// "Check Now": the one condition of a detail request, fetched once, answered in parts.
CheckResult checkInDetail(const CancellationCondition& c, double budgetSeconds, PageDownloader& downloader)
{
    downloader.setIndex(0);
    downloader.setRetries(false);
    const wxString page = downloader.download(c.url, std::max(1L, static_cast<long>(std::floor(budgetSeconds))));
    CheckAnswer answer;
    if (downloader.reached()) {
        answer = answerForPage(page, c.text);
    } else {
        answer.reason = downloader.reason();
    }
    emit(answerEventLine(answer));
    CheckResult result;
    if (answer.found) {
        result.kind = CheckResult::Kind::Match;
        result.index = 0;
        result.delayMinutes = c.hr * 60 + c.min;
        result.completeCancellation = c.completeCancellation;
        result.description = c.GetDescription();
    }
    return result;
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

    const std::string input = readAllOfStdin();
    CheckRequest request;
    wxString error;
    if (!decodeCheckRequest(wxString::FromUTF8(input.data(), input.size()), &request, &error)) {
        std::fprintf(stderr, "belfrost-check: bad request: %s\n", static_cast<const char*>(error.utf8_str()));
        return 2;
    }

    PageDownloader downloader;
    if (request.detail) {
        emit(resultEventLine(checkInDetail(request.conditions.front().condition, request.budgetSeconds, downloader)));
        return 0;
    }

    // An in-memory store holding just what the GUI's store held, so that the walk reads it the
    // same way.
    wxMemoryConfig config;
    writeRequestToConfig(request, config);

    CheckEnvironment env;
    env.willDownload = [&downloader](int index) { downloader.setIndex(index); };
    env.download = [&downloader](const wxString& url, long timeoutSeconds) {
        return downloader.download(url, timeoutSeconds);
    };
    env.seconds = monotonicSeconds;
    env.log = logText;
    env.budgetSeconds = request.budgetSeconds;
    emit(resultEventLine(walkConditions(config, env)));
    return 0;
}
