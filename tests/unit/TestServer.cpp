// Runs tests/server/testserver.py as a child process: start, port handshake, hit counts, shutdown.
#include "tests/unit/TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error("TestServer: " + what + ": " + std::strerror(errno));
}

std::vector<char*> argv(std::vector<std::string>& args)
{
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Exit status of the finished command, or -1 when it could not run or was killed.
int runCommand(std::vector<std::string> args)
{
    pid_t pid = -1;
    std::vector<char*> pointers = argv(args);
    if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string makeTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/belfrost-testserver.XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw systemError("cannot make a temporary directory");
    return pattern;
}

} // namespace

int unusedLocalPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket for finding a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!found)
        throw std::runtime_error("could not find a free port");
    return ntohs(address.sin_port);
}

TestServer::TestServer(Tls tls) : m_tls(tls)
{
    try {
        m_tempDir = makeTempDir();
        m_rootDir = m_tempDir + "/root";
        std::filesystem::create_directory(m_rootDir);

        std::vector<std::string> args{"python3", BELFROST_SOURCE_DIR "/tests/server/testserver.py", "--port", "0",
                                      "--root", m_rootDir};
        if (tls != Tls::None) {
            m_certDir = m_tempDir + "/certs";
            if (runCommand({"sh", BELFROST_SOURCE_DIR "/tests/server/make-test-cert.sh", m_certDir}) != 0)
                throw std::runtime_error("TestServer: make-test-cert.sh failed (is openssl installed?)");
            const std::string name = tls == Tls::Trusted ? "server" : "untrusted";
            args.insert(args.end(), {"--tls", m_certDir + "/" + name + ".pem", m_certDir + "/" + name + ".key"});
        }

        int toServer[2];
        int fromServer[2];
        if (pipe2(toServer, O_CLOEXEC) != 0)
            throw systemError("pipe");
        m_toServer = toServer[1];
        if (pipe2(fromServer, O_CLOEXEC) != 0) {
            close(toServer[0]);
            throw systemError("pipe");
        }
        m_fromServer = fromServer[0];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
        std::vector<char*> pointers = argv(args);
        const int spawnError = posix_spawnp(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toServer[0]);
        close(fromServer[1]);
        if (spawnError != 0) {
            m_pid = -1;
            errno = spawnError;
            throw systemError("cannot start python3");
        }

        // The first line is "PORT <n>"; a slow machine may take a while to start Python.
        std::string line;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("TestServer: the server did not report its port in time");
            pollfd wait{m_fromServer, POLLIN, 0};
            const int ready = poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                throw systemError("poll");
            if (ready <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(m_fromServer, buffer, sizeof buffer);
            if (n == 0)
                throw std::runtime_error("TestServer: the server exited before listening (see its stderr)");
            if (n < 0 && errno != EINTR)
                throw systemError("read");
            if (n > 0)
                line.append(buffer, static_cast<std::size_t>(n));
        }
        if (line.compare(0, 5, "PORT ") != 0 || (m_port = std::atoi(line.c_str() + 5)) <= 0)
            throw std::runtime_error("TestServer: unexpected first line from the server: " + line);
    } catch (...) {
        stop();
        throw;
    }
}

TestServer::~TestServer()
{
    stop();
}

void TestServer::stop()
{
    if (m_toServer >= 0) {
        close(m_toServer);
        m_toServer = -1;
    }
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        pid_t done = 0;
        while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }
    if (m_fromServer >= 0) {
        close(m_fromServer);
        m_fromServer = -1;
    }
    if (!m_tempDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_tempDir, ignored);
        m_tempDir.clear();
    }
}

std::string TestServer::url(const std::string& path) const
{
    const std::string scheme = m_tls == Tls::None ? "http" : "https";
    const std::string slash = !path.empty() && path[0] == '/' ? "" : "/";
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + slash + path;
}

int TestServer::hits(const std::string& name) const
{
    if (m_tls != Tls::None)
        throw std::logic_error("TestServer::hits needs a plain-HTTP server");
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw systemError("socket");
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    bool sent = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string encoded;
        for (unsigned char c : name) {
            static const char hex[] = "0123456789ABCDEF";
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 0x0f];
            }
        }
        const std::string request = "GET /hits/" + encoded + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        char buffer[1024];
        ssize_t n;
        while (sent && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t bodyStart = answer.find("\r\n\r\n");
    if (!sent || answer.compare(0, 12, "HTTP/1.1 200") != 0 || bodyStart == std::string::npos)
        throw std::runtime_error("TestServer: no hit count for " + name + " (answer: " + answer + ")");
    return std::atoi(answer.c_str() + bodyStart + 4);
}
