// SPDX-License-Identifier: GPL-3.0-or-later
// Runs tests/server/testserver.py as a child process: start, port handshake, hit counts, shutdown.
#include "tests/unit/TestServer.h"

#include "tests/unit/ServiceProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// Reads errno, so it has to be called straight after the failing call, before another library call
// can overwrite the value.
std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error("TestServer: " + what + ": " + std::strerror(errno));
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in the string's own buffer, so the
// pattern returned is the name of the directory just created.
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
    // The port in the address stays 0, which asks the kernel to pick a free one at bind;
    // getsockname then reads back the number chosen.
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
        // Filling m_certDir is also what makes caFile() return a path. The script has to run
        // before the server starts, because the server is given the certificate and key as files.
        if (tls != Tls::None) {
            m_certDir = m_tempDir + "/certs";
            if (runCommand({"sh", BELFROST_SOURCE_DIR "/tests/server/make-test-cert.sh", m_certDir}) != 0)
                throw std::runtime_error("TestServer: make-test-cert.sh failed (is openssl installed?)");
            const std::string name = tls == Tls::Trusted ? "server" : "untrusted";
            args.insert(args.end(), {"--tls", m_certDir + "/" + name + ".pem", m_certDir + "/" + name + ".key"});
        }

        m_process = std::make_unique<ServiceProcess>("TestServer", args);
        // The first line is "PORT <n>".
        const std::string& line = m_process->firstLine();
        // The prefix test comes first, so c_str() + 5 is reached only when the line has at least
        // five characters. "PORT 40123" gives 40123; "PORT x" gives 0 from atoi and is refused.
        if (line.compare(0, 5, "PORT ") != 0 || (m_port = std::atoi(line.c_str() + 5)) <= 0)
            throw std::runtime_error("TestServer: unexpected first line from the server: " + line);
    } catch (...) {
        // C++ runs no destructor for an object whose constructor threw, so the directory and
        // process have to be released here.
        stop();
        throw;
    }
}

TestServer::~TestServer()
{
    stop();
}

// The process goes before the directory, so the server is not left running on files that are being
// deleted. Clearing m_tempDir makes a second call do nothing, and the error_code overload keeps a
// failed removal from throwing out of the destructor.
void TestServer::stop()
{
    m_process.reset();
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

// Percent-encodes the name byte by byte: "a b" is asked for as /hits/a%20b. The loop variable is
// unsigned so that bytes above 0x7F are valid for isalnum and give a table index of 0 to 15.
int TestServer::hits(const std::string& name) const
{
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
    return std::atoi(get("/hits/" + encoded).c_str());
}

std::string TestServer::get(const std::string& path) const
{
    if (m_tls != Tls::None)
        throw std::logic_error("TestServer::get needs a plain-HTTP server");
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw systemError("socket");
    // Five seconds for a single send or receive. When it runs out, recv returns -1 and the reading
    // loop ends instead of blocking the test run.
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
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE would end the test program.
        sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        char buffer[1024];
        ssize_t n;
        while (sent && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // The blank line ends the headers; the body starts after its four characters.
    const std::size_t bodyStart = answer.find("\r\n\r\n");
    if (!sent || answer.compare(0, 12, "HTTP/1.1 200") != 0 || bodyStart == std::string::npos)
        throw std::runtime_error("TestServer: no answer for " + path + " (answer: " + answer + ")");
    return answer.substr(bodyStart + 4);
}
