// SPDX-License-Identifier: GPL-3.0-or-later
// Starts tests/server/testserver.py on 127.0.0.1 for the lifetime of one object (Linux test support).
#pragma once

#include <memory>
#include <string>

class ServiceProcess;

// A port on 127.0.0.1 that nobody listens on (bound and closed again), for refused connections.
int unusedLocalPort();

class TestServer {
public:
    enum class Tls {
        None,      // plain http://
        Trusted,   // https:// with a certificate signed by caFile()
        Untrusted, // https:// with a self-signed certificate that caFile() did not sign
    };

    // Starts the server and waits until it listens; throws std::runtime_error when it cannot.
    explicit TestServer(Tls tls = Tls::None);
    // Stops the server and removes its temporary directory.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/path" (https:// with TLS); a missing leading '/' is added.
    std::string url(const std::string& path) const;
    // The test CA's PEM file to trust; empty for Tls::None. With Tls::Untrusted it is the same CA,
    // which did not sign the server's certificate.
    std::string caFile() const { return m_certDir.empty() ? std::string() : m_certDir + "/ca.pem"; }
    // An empty directory served under /page/<name>.
    std::string rootDir() const { return m_rootDir; }
    // How many times /count/<name> was requested. Asks the server over plain HTTP, so only for
    // Tls::None; throws std::logic_error otherwise and std::runtime_error when the server is not answering.
    int hits(const std::string& name) const;
    // The body of a plain-HTTP GET of `path` (such as "/peak/<name>"); the same errors as hits().
    std::string get(const std::string& path) const;

private:
    Tls m_tls;
    std::string m_tempDir;
    std::string m_rootDir;
    std::string m_certDir;
    std::unique_ptr<ServiceProcess> m_process;
    int m_port = 0;

    void stop();
};
