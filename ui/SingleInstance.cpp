// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per user: a lock taken at start-up, and a channel through which a later start
// asks the running copy to show its window (a Unix domain socket, or DDE on Windows). Both live in
// a folder private to the user: $XDG_RUNTIME_DIR, or a 0700 folder of the user's own in the
// temporary folder.
#include "ui/SingleInstance.h"

#include "files/Xdg.h"

#include <wx/defs.h> // before snglinst.h, which does not include it itself
#include <wx/snglinst.h>
#include <wx/utils.h>

#ifdef __WINDOWS__
#include <wx/ipc.h>
#else
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/filename.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

wxString perUserName()
{
    return "Belfrost-" + wxGetUserId();
}

#ifdef __WINDOWS__

class RaiseConnection : public wxConnection {
public:
    explicit RaiseConnection(const std::function<void()>& onRaise) : m_onRaise(onRaise) {}

    bool OnExecute(const wxString& WXUNUSED(topic), const void* WXUNUSED(data), size_t WXUNUSED(size),
                   wxIPCFormat WXUNUSED(format)) override
    {
        m_onRaise();
        return true;
    }

private:
    std::function<void()> m_onRaise;
};

class RaiseServer : public wxServer {
public:
    explicit RaiseServer(std::function<void()> onRaise) : m_onRaise(std::move(onRaise)) {}

    wxConnectionBase* OnAcceptConnection(const wxString& topic) override
    {
        return topic == "raise" ? new RaiseConnection(m_onRaise) : nullptr;
    }

private:
    std::function<void()> m_onRaise;
};

#else

using Clock = std::chrono::steady_clock;

const char* const kRequest = "raise\n";
const char* const kReply = "ok\n";

// How long a later start waits for the running copy: to create its socket (it may itself be
// starting) or to free the lock (it may be ending). A lock holder with no socket by then is no
// copy of ours; one that takes the connection but never answers is taken to be hung.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kReplyWait = std::chrono::seconds(3);
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// How long the running copy waits for the request line once a client has connected.
constexpr int kRequestWaitMs = 1000;

// A folder that only this user can enter: $XDG_RUNTIME_DIR, else "Belfrost-<uid>" in the
// temporary folder, created 0700 and used only while it is a real folder of ours that no one
// else can enter. Empty when there is none.
wxString privateDir()
{
    wxString dir = xdg::runtimeDir();
    if (!dir.empty())
        return dir;
    dir = wxFileName::GetTempDir() + wxString::Format("/Belfrost-%lu", static_cast<unsigned long>(getuid()));
    const std::string path(dir.fn_str());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return wxString();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return wxString();
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return wxString();
    return dir;
}

// Whether the other end of a connected socket runs as this user.
bool peerIsSameUser(int fd)
{
#ifdef SO_PEERCRED
    ucred cred{};
    socklen_t length = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(fd, &uid, &gid) == 0 && uid == getuid();
#endif
}

wxString socketPath(const wxString& dir)
{
    return dir + "/" + perUserName() + ".sock";
}

bool fillAddress(const wxString& path, sockaddr_un& addr)
{
    const wxScopedCharBuffer bytes = path.fn_str();
    if (std::strlen(bytes.data()) >= sizeof(addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, bytes.data());
    return true;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until a newline arrives, the peer closes, or the deadline passes.
std::string readLine(int fd, Clock::time_point deadline)
{
    std::string line;
    char buf[64];
    while (line.find('\n') == std::string::npos && line.size() < 64) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    return line;
}

bool writeAll(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = send(fd, text, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

enum class Answer { Raised, NoAnswer, NobodyListening };

// One attempt: connects to the running copy, sends the request and waits for the answer.
Answer askRunningCopyToRaise(const wxString& dir)
{
    sockaddr_un addr;
    if (!fillAddress(socketPath(dir), addr))
        return Answer::NoAnswer;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Answer::NoAnswer;
    Answer answer = Answer::NobodyListening;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
        // A socket of another user's at our path is not a copy of ours.
        if (peerIsSameUser(fd))
            answer = writeAll(fd, kRequest) && readLine(fd, Clock::now() + kReplyWait) == kReply ? Answer::Raised
                                                                                                 : Answer::NoAnswer;
    } else if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) {
        answer = Answer::NoAnswer;
    }
    close(fd);
    return answer;
}

// Answers connections on the listening socket from the GUI event loop.
class RaiseListener : public wxEventLoopSourceHandler {
public:
    RaiseListener(int fd, std::function<void()> onRaise) : m_fd(fd), m_onRaise(std::move(onRaise)) {}

    void stop() { m_fd = -1; }

    void OnReadWaiting() override
    {
        while (m_fd >= 0) {
            const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return; // EAGAIN: nothing more waiting
            }
            const std::string line = readLine(client, Clock::now() + std::chrono::milliseconds(kRequestWaitMs));
            if (line == kRequest && peerIsSameUser(client)) {
                m_onRaise();
                writeAll(client, kReply);
            }
            close(client);
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    int m_fd;
    std::function<void()> m_onRaise;
};

#endif

} // namespace

struct SingleInstance::Impl {
    std::unique_ptr<wxSingleInstanceChecker> checker;
#ifdef __WINDOWS__
    std::unique_ptr<RaiseServer> server;
#else
    wxString dir;
    int listenFd = -1;
    wxString servedPath;
    std::unique_ptr<RaiseListener> listener; // kept until the end: release() may run inside it
    std::unique_ptr<wxEventLoopSource> source;
#endif

    enum class Lock { Taken, HeldByAnother, Unusable };
    Lock takeLock()
    {
        checker.reset(new wxSingleInstanceChecker);
#ifdef __WINDOWS__
        const bool created = checker->Create(perUserName());
#else
        const bool created = checker->Create(perUserName() + ".lock", dir);
#endif
        if (!created)
            return Lock::Unusable;
        return checker->IsAnotherRunning() ? Lock::HeldByAnother : Lock::Taken;
    }
};

SingleInstance::SingleInstance() : m_impl(new Impl) {}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
#ifdef __WINDOWS__
    m_impl->server.reset();
#else
    m_impl->source.reset();
    if (m_impl->listener)
        m_impl->listener->stop();
    if (m_impl->listenFd >= 0) {
        close(m_impl->listenFd);
        m_impl->listenFd = -1;
        wxRemoveFile(m_impl->servedPath);
    }
#endif
    m_impl->checker.reset(); // removes the lock file
}

SingleInstance::Start SingleInstance::start()
{
    // Without a usable lock the program runs anyway: an alarm that rings twice is better than
    // one that does not ring.
#ifdef __WINDOWS__
    if (m_impl->takeLock() != Impl::Lock::HeldByAnother)
        return Start::FirstCopy;
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(client.MakeConnection("", perUserName(), "raise"));
    return connection && connection->Execute("raise") ? Start::OtherCopyRaised : Start::OtherCopyUnreachable;
#else
    m_impl->dir = privateDir();
    if (m_impl->dir.empty())
        return Start::FirstCopy;
    const Clock::time_point deadline = Clock::now() + kLockWait;
    bool tookButNeverAnswered = false;
    for (;;) {
        if (m_impl->takeLock() != Impl::Lock::HeldByAnother)
            return Start::FirstCopy;
        switch (askRunningCopyToRaise(m_impl->dir)) {
        case Answer::Raised:
            m_impl->checker.reset();
            return Start::OtherCopyRaised;
        case Answer::NoAnswer: // hung, or ending: its lock tells which
            tookButNeverAnswered = true;
            break;
        case Answer::NobodyListening: // starting, or ending
            tookButNeverAnswered = false;
            break;
        }
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    m_impl->checker.reset();
    if (tookButNeverAnswered)
        return Start::OtherCopyUnreachable;
    // The lock names a live process, yet no copy of ours listens: the lock is left over from a copy
    // whose process number has since been given to another program (after a reboot, say). Refusing
    // to start would leave no alarm at all.
    return Start::FirstCopy;
#endif
}

void SingleInstance::serve(std::function<void()> onRaise)
{
#ifdef __WINDOWS__
    m_impl->server.reset(new RaiseServer(std::move(onRaise)));
    if (!m_impl->server->Create(perUserName()))
        m_impl->server.reset();
#else
    if (m_impl->listenFd >= 0 || m_impl->dir.empty())
        return;
    const wxString path = socketPath(m_impl->dir);
    sockaddr_un addr;
    if (!fillAddress(path, addr))
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // We hold the lock, so a socket file left at this path belongs to a copy that has died.
    unlink(addr.sun_path);
    const mode_t oldMask = umask(077);
    const bool listening = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd, 4) == 0;
    umask(oldMask);
    if (!listening) {
        close(fd);
        return;
    }
    m_impl->listenFd = fd;
    m_impl->servedPath = path;
    m_impl->listener.reset(new RaiseListener(fd, std::move(onRaise)));
    m_impl->source.reset(wxEventLoopBase::AddSourceForFD(fd, m_impl->listener.get(), wxEVENT_SOURCE_INPUT));
#endif
}
