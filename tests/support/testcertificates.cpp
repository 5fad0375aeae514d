/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL and hands them out as PEM. A
 * TestCertificates makes one self-signed authority when it is built. From it, it issues server
 * certificates signed by that authority, or self-signed ones, each with a new key.
 * TrustedTestAuthority writes its authority's certificate to a temporary file and points
 * SSL_CERT_FILE at that file and SSL_CERT_DIR at an empty folder.
 */
#include "tests/support/testcertificates.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace {

// Seconds in a day, the unit that the X509_gmtime_adj offsets take.
constexpr long oneDay = 24 * 60 * 60;

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Every failure throws std::runtime_error, with a prefix naming these certificates.
void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key makeKey()
{
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "cannot make a key");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const QByteArray &value)
{
    // The context names both issuer and subject, so that values such as "hash" and "keyid" can be
    // worked out from their keys.
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    require(extension != nullptr, "bad extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer/issuerKey null: the certificate signs itself.
Certificate makeCertificate(const QByteArray &commonName, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey,
    bool authority, const QStringList &altNames, TestCertificates::Validity validity)
{
    // Shared by all certificates and atomic, so each certificate gets a serial of its own: the
    // first one made gets 1001.
    static std::atomic<long> serial { 1000 };
    Certificate certificate(X509_new());
    X509 *const cert = certificate.get();
    // Value 2 means X.509 version 3, the version that carries extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    // Expired means valid from 60 days ago to 30 days ago; otherwise the certificate is valid from
    // a day ago to 30 days ahead, that is offsets of -86400 and +2592000 seconds.
    if (validity == TestCertificates::Validity::Expired) {
        X509_gmtime_adj(X509_getm_notBefore(cert), -60 * oneDay);
        X509_gmtime_adj(X509_getm_notAfter(cert), -30 * oneDay);
    } else {
        X509_gmtime_adj(X509_getm_notBefore(cert), -oneDay);
        X509_gmtime_adj(X509_getm_notAfter(cert), 30 * oneDay);
    }
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("corvane tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert, key);

    // The public key is already set, so the "hash" subject key identifier can be computed, and it
    // goes in before the authority key identifier, which copies the issuer's own identifier.
    X509 *const signer = issuer ? issuer : cert;
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        if (issuer)
            addExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    if (!altNames.isEmpty())
        addExtension(cert, signer, NID_subject_alt_name, altNames.join(u',').toLatin1());
    // Signed with the issuer's key when there is one, otherwise with the certificate's own key.
    require(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "cannot sign");
    return certificate;
}

QByteArray pemOf(X509 *certificate)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied into the QByteArray before the BIO is freed.
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

QByteArray pemOf(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // The private key is written unencrypted, with no cipher and no passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

} // namespace

struct TestCertificates::Authority {
    Key key;
    Certificate certificate;
};

// The authority is self-signed, marked as a CA and allowed to sign certificates, and its validity
// is current.
TestCertificates::TestCertificates() : m_authority(std::make_unique<Authority>())
{
    m_authority->key = makeKey();
    m_authority->certificate = makeCertificate(
        "corvane test authority", m_authority->key.get(), nullptr, nullptr, true, {}, Validity::Current);
}

// Defined here, where Authority is a complete type, so that the unique_ptr can delete it.
TestCertificates::~TestCertificates() = default;

QByteArray TestCertificates::authorityPem() const
{
    return pemOf(m_authority->certificate.get());
}

TlsIdentity TestCertificates::issue(const QStringList &altNames, Validity validity) const
{
    // A new key for each certificate, which the authority's key then signs.
    const Key key = makeKey();
    const Certificate certificate = makeCertificate("corvane test server", key.get(),
        m_authority->certificate.get(), m_authority->key.get(), false, altNames, validity);
    return { pemOf(certificate.get()), pemOf(key.get()) };
}

TlsIdentity TestCertificates::selfSigned(const QStringList &altNames) const
{
    const Key key = makeKey();
    const Certificate certificate = makeCertificate(
        "corvane self-signed server", key.get(), nullptr, nullptr, false, altNames, Validity::Current);
    return { pemOf(certificate.get()), pemOf(key.get()) };
}

TrustedTestAuthority::TrustedTestAuthority()
{
    require(m_folder.isValid(), "no temporary folder");
    const QString file = m_folder.filePath(QStringLiteral("authority.pem"));
    QFile out(file);
    require(out.open(QIODevice::WriteOnly) && out.write(m_certificates.authorityPem()) > 0, "cannot write");
    out.close();
    QDir(m_folder.path()).mkdir(QStringLiteral("empty"));
    // The variables are set only after the authority file and the empty folder exist.
    m_certFile.emplace("SSL_CERT_FILE", QFile::encodeName(file));
    m_certDir.emplace("SSL_CERT_DIR", QFile::encodeName(m_folder.filePath(QStringLiteral("empty"))));
}
