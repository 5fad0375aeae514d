#pragma once

// Certificates made when a test runs: a certificate authority of the test's
// own, server certificates it signs for the names a case needs (current or
// long expired), and self-signed ones that nobody trusts. A test writes the
// authority to a file and points SSL_CERT_FILE at it, which is how a user
// makes OpenSSL programs trust an authority of their own.

#include "tests/support/scopedenv.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// What a TLS server presents: its certificate chain and its private key, PEM.
struct TlsIdentity {
    QByteArray certificateChain;
    QByteArray privateKey;
};

class TestCertificates {
public:
    enum class Validity { Current, Expired };

    TestCertificates(); // makes the authority; throws std::runtime_error on failure
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    QByteArray authorityPem() const;

    // altNames as in OpenSSL's subjectAltName syntax: "DNS:localhost",
    // "IP:127.0.0.1".
    TlsIdentity issue(const QStringList &altNames, Validity validity = Validity::Current) const;
    TlsIdentity selfSigned(const QStringList &altNames) const;

private:
    struct Authority;
    std::unique_ptr<Authority> m_authority;
};

// The test authority made trusted the way a user would do it: written to a
// file that SSL_CERT_FILE names (SSL_CERT_DIR pointing at an empty folder, so
// the machine's own store plays no part) for the life of the object. The
// client reads these when it makes its TLS context, at its first https
// address, so an HttpClient made inside this object's life trusts it.
class TrustedTestAuthority {
public:
    TrustedTestAuthority();

    const TestCertificates &certificates() const { return m_certificates; }

private:
    TestCertificates m_certificates;
    QTemporaryDir m_folder;
    std::optional<ScopedEnv> m_certFile;
    std::optional<ScopedEnv> m_certDir;
};
