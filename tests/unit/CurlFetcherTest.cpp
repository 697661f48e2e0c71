// SPDX-License-Identifier: GPL-3.0-or-later
// CurlFetcher against real HTTP(S) servers on 127.0.0.1.
#include "web/CurlFetcher.h"
#include "tests/unit/TestServer.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/init.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Clock is steady_clock, so setting the system time during a test cannot shorten or stretch the
// result. The cast keeps fractions, which limits such as 1.9 s need.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Roomy enough for a busy machine; the tests about timing set their own, shorter limits.
FetchLimits shortLimits()
{
    // Fields not set here, such as maxRedirects, keep the defaults of FetchLimits. Each call
    // returns a fresh object, so a test can change its copy without touching the others.
    FetchLimits limits;
    limits.connectTimeoutSeconds = 5;
    limits.transferTimeoutSeconds = 10;
    // 1 MiB exactly. The size tests depend on this value twice: /big?mb=1 must just fit, and the
    // failure text must read "over 1 MiB".
    limits.maxBodyBytes = 1024 * 1024;
    return limits;
}

// Converts the wxString to UTF-8 bytes so that gtest can compare it with plain literals and print
// it when a check fails.
std::string reasonOf(const FetchResult& result)
{
    return result.failureReason.utf8_string();
}

// The fixture holds no server. Each test that needs one starts its own TestServer, so hit counts
// and served files do not carry over from one test to the next.
class CurlFetcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A proxy from the environment must not stand between the tests and 127.0.0.1.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        // Both spellings are set because libcurl looks for the lower-case name and then the
        // upper-case one. The final 1 overwrites a value that is already in the environment. This
        // runs once, before the first test of the suite fetches anything.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
};

TEST_F(CurlFetcherTest, PageArrivesWithStatusTypeAndAddress)
{
    TestServer server;
    const std::string page = "<html><body><p>Center School 2 Hour Delay</p></body></html>\n";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so the page is complete on disk before the fetch asks for it.
    std::ofstream(server.rootDir() + "/notice.html") << page;

    const std::string url = server.url("/page/notice.html");
    const FetchResult result = CurlFetcher().fetch(url);

    EXPECT_TRUE(result.ok) << reasonOf(result);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.body, page);
    EXPECT_EQ(result.contentType, "text/html");
    EXPECT_EQ(result.effectiveUrl, url);
    EXPECT_TRUE(result.failureReason.empty());
}

TEST_F(CurlFetcherTest, BodiesAndContentTypesArriveUntouched)
{
    TestServer server;
    struct Case {
        const char* path;
        const char* contentType;
        // Only a prefix is compared. An empty string matches every body, so /binary is checked by
        // its size and content type alone.
        std::string bodyStart;
        std::size_t size; // 0: not checked
    };
    // The sizes count bytes after decoding: "\xC3\x89" plus "coles" is 2 + 5 = 7, and the gzip
    // case must give the 11 bytes of "plain words", not the compressed length. The literal is
    // split before "coles" because c is a hex digit and would otherwise be read as part of the
    // \x89 escape.
    const std::vector<Case> cases{
        {"/latin1", "text/html; charset=ISO-8859-1", "<html><head><title>Avis</title>", 0},
        {"/binary", "application/octet-stream", "", 4096},
        {"/png", "image/png", "\x89PNG\r\n\x1a\n", 0},
        {"/json", "application/json", "{\"status\": \"closed\"", 0},
        {"/text?body=%C3%89coles&type=text/html&charset=utf-8", "text/html; charset=utf-8", "\xC3\x89" "coles", 7},
        {"/text?body=plain%20words&gzip=1", "text/plain", "plain words", 11},
    };
    // One fetcher serves all the cases in turn, so anything left over from one transfer, such as a
    // content type or body, would show up in the next.
    CurlFetcher fetcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FetchResult result = fetcher.fetch(server.url(c.path));
        ASSERT_TRUE(result.ok) << reasonOf(result);
        EXPECT_EQ(result.contentType, c.contentType);
        // substr cuts its count to what is there, so a body shorter than the prefix fails the
        // comparison instead of throwing.
        EXPECT_EQ(result.body.substr(0, c.bodyStart.size()), c.bodyStart);
        if (c.size != 0) {
            EXPECT_EQ(result.body.size(), c.size);
        }
    }
    // The Latin-1 bytes are passed on as sent, not converted: that is the text layer's job.
    const FetchResult latin1 = fetcher.fetch(server.url("/latin1"));
    // In Latin-1 the capital E acute is the single byte C9; converted to UTF-8 it would be C3 89,
    // and this search would find nothing.
    EXPECT_NE(latin1.body.find("\xC9" "coles ferm\xE9" "es \xDF"), std::string::npos);
}

TEST_F(CurlFetcherTest, EmptyBodyIsASuccess)
{
    TestServer server;
    // A body of zero bytes with status 200 is a valid answer, so success must not be judged by
    // whether any data arrived.
    const FetchResult result = CurlFetcher().fetch(server.url("/empty"));
    EXPECT_TRUE(result.ok) << reasonOf(result);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_TRUE(result.body.empty());
}

TEST_F(CurlFetcherTest, NonAsciiInThePathIsSentPercentEncoded)
{
    TestServer server;
    // FromUTF8 turns the two bytes C3 A9 into one character of the wxString. The server echoes the
    // parameter, so getting the same two bytes back shows that the character travelled as UTF-8.
    const FetchResult result = CurlFetcher().fetch(wxString::FromUTF8(server.url("/text?body=f\xC3\xA9" "e")));
    EXPECT_TRUE(result.ok) << reasonOf(result);
    EXPECT_EQ(result.body, "f\xC3\xA9" "e");
}

TEST_F(CurlFetcherTest, RedirectsAreFollowedUpToTheLimit)
{
    TestServer server;
    FetchLimits limits;
    // The number in /redirect/N is the count of hops left: 3 goes through 2 and 1 to 0, which uses
    // the limit up exactly, while 4 needs one hop more and must fail.
    limits.maxRedirects = 3;
    CurlFetcher fetcher(limits);

    const FetchResult landed = fetcher.fetch(server.url("/redirect/3"));
    EXPECT_TRUE(landed.ok) << reasonOf(landed);
    EXPECT_EQ(landed.httpStatus, 200);
    EXPECT_NE(landed.body.find("redirect landed"), std::string::npos);
    // The address reported is the one that finally answered, not the one asked for.
    EXPECT_EQ(landed.effectiveUrl, server.url("/redirect/0"));

    const FetchResult tooMany = fetcher.fetch(server.url("/redirect/4"));
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(reasonOf(tooMany), "too many redirects");

    // This fetcher is built without limits, so the endless loop also shows that the default
    // redirect limit is finite.
    const FetchResult loop = CurlFetcher().fetch(server.url("/loop"));
    EXPECT_FALSE(loop.ok);
    EXPECT_EQ(reasonOf(loop), "too many redirects");
}

TEST_F(CurlFetcherTest, RedirectsOnlyToHttpOrHttps)
{
    TestServer server;
    CurlFetcher fetcher(shortLimits());
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(target);
        const FetchResult result = fetcher.fetch(server.url(std::string("/redirect-to?url=") + target));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(reasonOf(result), "redirected to an address that is not http:// or https://");
        // Checked apart from ok, since a failed result can still carry a body. Text from the local
        // password file must not turn up there either.
        EXPECT_EQ(result.body.find("root:"), std::string::npos);
    }
}

TEST_F(CurlFetcherTest, ErrorStatusesFailAndNameTheStatus)
{
    TestServer server;
    struct Case {
        const char* path;
        long status;
    };
    // The last case redirects first and then answers 410, so the status reported must be that of
    // the final response, not of the redirect.
    const std::vector<Case> cases{
        {"/status/404", 404},
        {"/status/500", 500},
        {"/status/403", 403},
        {"/status/503", 503},
        {"/redirect-to?url=/status/410", 410},
    };
    CurlFetcher fetcher(shortLimits());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The error page says "2 Hour Delay": it must never count as a successful fetch.
        const FetchResult result = fetcher.fetch(server.url(c.path));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.httpStatus, c.status);
        EXPECT_EQ(reasonOf(result), "HTTP " + std::to_string(c.status));
    }
}

TEST_F(CurlFetcherTest, RefusedPortFailsQuickly)
{
    // With limits far longer than the test may take, a refusal must end the attempt by itself.
    FetchLimits limits = shortLimits();
    limits.connectTimeoutSeconds = 60;
    limits.transferTimeoutSeconds = 120;
    const auto start = Clock::now();
    const FetchResult result =
        CurlFetcher(limits).fetch(wxString::Format("http://127.0.0.1:%d/", unusedLocalPort()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(reasonOf(result), "connection refused");
    // 0 stands for no HTTP response at all, which tells a failed connection apart from an error
    // status sent by a server.
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_LT(secondsSince(start), 30.0); // a guard against waiting for the limits, not a speed target
}

// Passing failures are worth another try a little later; failures that the page or the address
// cause are the same on every try.
TEST_F(CurlFetcherTest, FailuresSayWhetherTheyMayPass)
{
    TestServer server;
    TestServer untrusted(TestServer::Tls::Untrusted);
    struct Case {
        std::string url;
        std::string reason;
        bool transient;
    };
    // The reasons depend on the limits set below: "timed out after 1 s" comes from the transfer
    // limit, and the 2 MiB page is over the 1 MiB cap from shortLimits().
    const std::vector<Case> cases{
        {server.url("/status/503"), "HTTP 503", true},
        {server.url("/status/500"), "HTTP 500", true},
        {server.url("/flaky/always?fails=1000"), "HTTP 503", true},
        {"http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/", "connection refused", true},
        {server.url("/hang"), "timed out after 1 s", true},
        {server.url("/status/404"), "HTTP 404", false},
        {server.url("/status/403"), "HTTP 403", false},
        {"ftp://127.0.0.1/", "not an http:// or https:// address", false},
        {untrusted.url("/text?body=secure"), "certificate not trusted", false},
        {server.url("/big?mb=2"), "page too large (over 1 MiB)", false},
        {server.url("/loop"), "too many redirects", false},
    };
    FetchLimits limits = shortLimits();
    // Short because /hang always uses up the whole limit. It also applies to every other fetch in
    // this test, so those have to finish within a second.
    limits.transferTimeoutSeconds = 1;
    CurlFetcher fetcher(limits, untrusted.caFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const FetchResult result = fetcher.fetch(c.url);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(reasonOf(result), c.reason);
        EXPECT_EQ(result.transient, c.transient);
    }
    // A success is never marked.
    const FetchResult ok = fetcher.fetch(server.url("/text?body=fine"));
    EXPECT_TRUE(ok.ok) << reasonOf(ok);
    EXPECT_FALSE(ok.transient);
}

TEST_F(CurlFetcherTest, SilentAndDrippingServersEndAtTheTransferLimit)
{
    TestServer server;
    FetchLimits limits = shortLimits();
    limits.transferTimeoutSeconds = 2;
    CurlFetcher fetcher(limits);
    // The dripping server sends one byte a second for a minute: what arrived counts the seconds the
    // transfer lasted, whatever else the machine is busy with.
    for (const char* path : {"/hang", "/drip?bytes=60"}) {
        SCOPED_TRACE(path);
        const auto start = Clock::now();
        const FetchResult result = fetcher.fetch(server.url(path));
        const double elapsed = secondsSince(start);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(reasonOf(result), "timed out after 2 s");
        // The lower bound shows that the transfer was not given up early; the 0.1 s below the
        // limit leaves room for timer rounding.
        EXPECT_GE(elapsed, 1.9);
        // With a 2 s limit, bytes can arrive at about 0, 1 and 2 s, hence at most 3. A transfer
        // that ran on past its limit would have collected more.
        EXPECT_LE(result.body.size(), 3u) << "bytes that arrived one a second";
        EXPECT_LT(elapsed, 30.0); // a guard against a transfer that never ends, not a speed target
    }
}

TEST_F(CurlFetcherTest, ServerThatNeverAcceptsEndsAtTheConnectLimit)
{
    // A listening socket whose accept queue is full drops new connection attempts, so the
    // connection never completes, as with an unreachable host.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    // The port stays 0 from the initialiser, so bind lets the kernel pick a free one. getsockname
    // then writes the chosen port back into address, where both the filler sockets and the fetch
    // read it.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    bool full = false;
    // Even with a backlog of 0 the kernel may complete a connection or more, so clients are added
    // one at a time until one stays pending. After 8 without success the test is skipped.
    for (int i = 0; i < 8 && !full; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        fillers.push_back(client);
        // The socket is non-blocking, so connect returns at once, normally with the handshake
        // still under way. Its return value is not needed, as the poll below decides.
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd wait{client, POLLOUT, 0};
        // poll returns 0 when 300 ms pass without the socket becoming writable, meaning the
        // handshake did not complete and the queue is full. A connected socket is writable, gives
        // 1, and the loop goes on.
        full = poll(&wait, 1, 300) == 0;
    }
    if (!full) {
        for (int client : fillers)
            close(client);
        close(listener);
        GTEST_SKIP() << "this kernel completes connections past a full accept queue";
    }

    // The transfer limit is far beyond the connect limit, so ending near the connect limit shows which
    // of the two ended it.
    FetchLimits limits = shortLimits();
    limits.connectTimeoutSeconds = 1;
    limits.transferTimeoutSeconds = 60;
    const auto start = Clock::now();
    const FetchResult result =
        CurlFetcher(limits).fetch(wxString::Format("http://127.0.0.1:%d/", ntohs(address.sin_port)));
    // Taken before the sockets are closed, so the clean-up does not count. The listener has to
    // stay open during the fetch: with it closed, the port would refuse the connection at once
    // instead of staying silent.
    const double elapsed = secondsSince(start);
    for (int client : fillers)
        close(client);
    close(listener);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(reasonOf(result), "could not connect within 1 s");
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 30.0); // far below the transfer limit, and no speed target
}

TEST_F(CurlFetcherTest, BodyCapIsEnforced)
{
    TestServer server;
    CurlFetcher fetcher(shortLimits()); // 1 MiB cap

    // The cap is inclusive: a body of exactly 1,048,576 bytes succeeds, and only going beyond it
    // fails.
    const FetchResult exactlyAtCap = fetcher.fetch(server.url("/big?mb=1"));
    EXPECT_TRUE(exactlyAtCap.ok) << reasonOf(exactlyAtCap);
    EXPECT_EQ(exactlyAtCap.body.size(), 1024u * 1024u);

    const FetchResult over = fetcher.fetch(server.url("/big?mb=4"));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(reasonOf(over), "page too large (over 1 MiB)");
    // What was received before the stop may be kept in a failed result, but never more than the
    // cap.
    EXPECT_LE(over.body.size(), 1024u * 1024u);

    FetchLimits oddCap = shortLimits();
    // Not a whole number of MiB, so the reason has to give the cap in bytes rather than round it.
    oddCap.maxBodyBytes = 1000;
    const FetchResult overOdd = CurlFetcher(oddCap).fetch(server.url("/big?mb=1"));
    EXPECT_EQ(reasonOf(overOdd), "page too large (over 1000 bytes)");
}

TEST_F(CurlFetcherTest, GzipBombStopsAtTheCapOnDecodedBytes)
{
    TestServer server;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // A cap above the compressed size (about 1 MiB), so only the decoded bytes can reach it.
    FetchLimits limits = shortLimits();
    limits.maxBodyBytes = 2 * 1024 * 1024;
    const FetchResult result = CurlFetcher(limits).fetch(server.url("/gzipbomb"));
    rusage after{};
    // ru_maxrss is the peak of the whole process and never falls, so the difference is how far the
    // fetch raised it. The check below allows 64 * 1024 KiB, which is 64 MiB, well above the 2 MiB
    // cap but far below the full size.
    getrusage(RUSAGE_SELF, &after);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(reasonOf(result), "page too large (over 2 MiB)");
    EXPECT_LE(result.body.size(), 2u * 1024u * 1024u);
    EXPECT_GT(result.body.size(), 1024u * 1024u); // it was inflated, up to the cap
    // The decoded content is all spaces, so any other byte would mean that compressed data had
    // been passed through as the body.
    EXPECT_EQ(result.body.find_first_not_of(' '), std::string::npos);
    // ru_maxrss is in KiB; inflating the whole bomb would add about 1 GiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

TEST_F(CurlFetcherTest, HttpsNeedsATrustedCertificate)
{
    TestServer trusted(TestServer::Tls::Trusted);
    TestServer untrusted(TestServer::Tls::Untrusted);

    const FetchResult ok = CurlFetcher(shortLimits(), trusted.caFile()).fetch(trusted.url("/text?body=secure"));
    EXPECT_TRUE(ok.ok) << reasonOf(ok);
    EXPECT_EQ(ok.body, "secure");
    EXPECT_EQ(ok.effectiveUrl.compare(0, 8, "https://"), 0);

    // Handing over this server's own caFile() must not be enough to make its certificate accepted.
    const FetchResult selfSigned =
        CurlFetcher(shortLimits(), untrusted.caFile()).fetch(untrusted.url("/text?body=secure"));
    EXPECT_FALSE(selfSigned.ok);
    EXPECT_EQ(reasonOf(selfSigned), "certificate not trusted");

    // The system store does not know the test CA: verification is on by default.
    const FetchResult systemStore = CurlFetcher(shortLimits()).fetch(trusted.url("/text?body=secure"));
    EXPECT_FALSE(systemStore.ok);
    EXPECT_EQ(reasonOf(systemStore), "certificate not trusted");
}

TEST_F(CurlFetcherTest, BadAddressesFailWithoutARequest)
{
    TestServer server;
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string address;
        std::string reason;
        std::string counter; // the /count/ name the address would hit, if any
    };
    // Counters name what a request would hit if the address were sent after all. For the newline
    // case that is the part before the line break, for the long one the part before the question
    // mark. C2 A0 and E3 80 80 are the no-break and ideographic spaces, which a check for ASCII
    // blanks alone would let through.
    const std::vector<Case> cases{
        {hostPort + "/count/noscheme", "not an http:// or https:// address", "noscheme"},
        {"example.org/x", "not an http:// or https:// address", ""},
        {"ftp://" + hostPort + "/count/ftp", "not an http:// or https:// address", "ftp"},
        {"file:///etc/passwd", "not an http:// or https:// address", ""},
        {"gopher://" + hostPort + "/count/gopher", "not an http:// or https:// address", "gopher"},
        {"http://", "no host name in the address", ""},
        {"http:///count/nohost", "no host name in the address", "nohost"},
        {"http://:" + std::to_string(server.port()) + "/count/emptyhost", "no host name in the address",
         "emptyhost"},
        {"http://" + hostPort + "/count/with space", "address contains a space", "with space"},
        {" http://" + hostPort + "/count/leading", "address contains a space", "leading"},
        {"http://" + hostPort + "/count/nbsp\xC2\xA0x", "address contains a space", "nbsp\xC2\xA0x"},
        {"http://" + hostPort + "/count/ideographic\xE3\x80\x80x", "address contains a space",
         "ideographic\xE3\x80\x80x"},
        {"http://" + hostPort + "/count/tab\t", "address contains a control character", "tab\t"},
        {"http://" + hostPort + "/count/newline\nHost: x", "address contains a control character", "newline"},
        {"http://" + hostPort + "/count/long?" + std::string(10000, 'a'), "address too long", "long"},
        {"", "no address", ""},
    };
    CurlFetcher fetcher(shortLimits());
    for (const Case& c : cases) {
        // Cut to 80 bytes so that the address with 10,000 letters does not flood the failure
        // output.
        SCOPED_TRACE(c.address.substr(0, 80));
        const FetchResult result = fetcher.fetch(wxString::FromUTF8(c.address));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(reasonOf(result), c.reason);
        EXPECT_EQ(result.httpStatus, 0);
    }
    // Asked only after all the fetches, so a request made by one case that hit the counter of
    // another would be seen too.
    for (const Case& c : cases) {
        if (!c.counter.empty()) {
            EXPECT_EQ(server.hits(c.counter), 0) << c.counter;
        }
    }

    // The counter does count, and an upper-case scheme is still http.
    const FetchResult upper = fetcher.fetch("HTTP://" + hostPort + "/count/upper");
    EXPECT_TRUE(upper.ok) << reasonOf(upper);
    EXPECT_EQ(server.hits("upper"), 1);
}

} // namespace
