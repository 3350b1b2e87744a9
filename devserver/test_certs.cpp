/*
 * Builds a small set of certificates for tests and writes each one and its key as PEM files into a
 * directory. A self-signed CA is issued first and kept in memory, because its key and certificate
 * sign the three server certificates that follow; the last certificate signs itself, so it has no
 * chain to that CA. Each one takes the same path: generate a key, build and sign the certificate,
 * write the certificate, then write the key. A step that fails throws through fail, and files
 * written before it stay on disk.
 */
#include "devserver/test_certs.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using Extensions = std::vector<std::pair<int, const char*>>;

// Takes the oldest entry of OpenSSL's error queue, the one nearest the cause. A failed open or
// fchmod queues nothing, so its message ends in the default text.
[[noreturn]] void fail(const std::string& what) {
    char reason[256] = "no OpenSSL reason";
    if (unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    // Later entries are dropped as well, so the next failure on this thread cannot report a reason
    // left over from this one.
    ERR_clear_error();
    throw std::runtime_error("test certificates: " + what + ": " + reason);
}

KeyPtr make_key() {
    // EC keys: generating four RSA keys would cost a noticeable part of every test case.
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    if (!key) {
        fail("key generation");
    }
    return key;
}

// issuer == nullptr makes a self-signed certificate.
CertPtr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                  const Extensions& extensions) {
    CertPtr cert(X509_new(), &X509_free);
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) {
        fail("new certificate");
    }
    // Random serials: a client that caches certificates by issuer and serial must not
    // mistake one run's certificate for another's.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
    // At 63 bits the serial stays positive and fits in eight bytes. The conversion writes into the
    // integer the certificate already owns, so there is no result to free.
    if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
        fail("serial number");
    }
    // Valid from an hour ago, so a clock a little behind the machine's still accepts it.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600)) {
        fail("validity");
    }
    // This pointer belongs to the certificate and must not be freed. Without an issuer the same
    // name also becomes the issuer name, so the entry has to be added before X509_set_issuer_name
    // copies it.
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1 ||
        X509_set_pubkey(cert.get(), key) != 1) {
        fail("names");
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context supplies the keys behind "hash" and "keyid:always". The public key must
    // therefore be set already, and for a self-signed certificate the subject key identifier must
    // come before the authority one in the list, since the latter is copied from it.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension) {
            fail(std::string("extension ") + value);
        }
        // X509_add_ext stores a copy, so the extension is freed here whether or not adding it
        // worked.
        const int added = X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
        if (added != 1) {
            fail(std::string("extension ") + value);
        }
    }
    // Signing comes last because the signature covers the names, dates, key and extensions; a
    // change after it would invalidate the certificate.
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0) {
        fail("signing");
    }
    return cert;
}

void write_pem(const QString& path, EVP_PKEY* key, X509* cert) {
    // A private key is its owner's alone from the first byte on; certificates are public.
    const mode_t mode = key ? 0600 : 0644;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
    // link's target is not truncated.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    // The mode given to open applies only to a newly created file and is reduced by the umask.
    // fchmod sets it exactly, also on a file left from an earlier run, before any key bytes are
    // written.
    if (fd < 0 || ::fchmod(fd, mode) != 0) {
        if (fd >= 0) ::close(fd);
        fail("open " + path.toStdString());
    }
    // With BIO_CLOSE the BIO owns the descriptor once it exists, so only the failure branch below
    // closes it by hand.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_fd(fd, BIO_CLOSE), &BIO_free);
    if (!bio) {
        ::close(fd);
        fail("open " + path.toStdString());
    }
    const bool written =
        key ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1
            : PEM_write_bio_X509(bio.get(), cert) == 1;
    if (!written || BIO_flush(bio.get()) != 1) {
        fail("write " + path.toStdString());
    }
}

// The list keeps the alt_names pointer without copying the text, so the string must outlive the
// list.
Extensions server_extensions(const char* alt_names, bool signed_by_ca) {
    Extensions extensions{{NID_basic_constraints, "critical,CA:FALSE"},
                          {NID_ext_key_usage, "serverAuth"},
                          {NID_subject_key_identifier, "hash"},
                          {NID_subject_alt_name, alt_names}};
    if (signed_by_ca) {
        extensions.push_back({NID_authority_key_identifier, "keyid:always"});
    }
    return extensions;
}

}  // namespace

TestCerts make_test_certs(const QString& dir) {
    const QDir base(dir);
    TestCerts certs;
    // The key and certificate are returned as well as written, so that the CA's pair can go on
    // signing. For the stem "ca" the files are ca_cert.pem and ca_key.pem.
    const auto issue = [&](const QString& stem, const char* common_name, const Extensions& exts,
                           X509* issuer, EVP_PKEY* issuer_key, QString& cert_path,
                           QString& key_path) {
        KeyPtr key = make_key();
        CertPtr cert = make_cert(key.get(), common_name, issuer, issuer_key, exts);
        cert_path = base.filePath(stem + QStringLiteral("_cert.pem"));
        key_path = base.filePath(stem + QStringLiteral("_key.pem"));
        write_pem(cert_path, nullptr, cert.get());
        write_pem(key_path, key.get(), nullptr);
        return std::pair(std::move(key), std::move(cert));
    };

    // These two must live until the last CA-signed certificate is issued, because the calls below
    // borrow raw pointers to them.
    const auto [ca_key, ca_cert] = issue(QStringLiteral("ca"), "Postrake Test CA",
                                         {{NID_basic_constraints, "critical,CA:TRUE"},
                                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                          {NID_subject_key_identifier, "hash"},
                                          {NID_authority_key_identifier, "keyid:always"}},
                                         nullptr, nullptr, certs.ca_cert, certs.ca_key);
    issue(QStringLiteral("localhost"), "localhost",
          server_extensions("DNS:localhost,IP:127.0.0.1", true), ca_cert.get(), ca_key.get(),
          certs.localhost_cert, certs.localhost_key);
    issue(QStringLiteral("wrong_host"), "wrong.example",
          server_extensions("DNS:wrong.example", true), ca_cert.get(), ca_key.get(),
          certs.wrong_host_cert, certs.wrong_host_key);
    // Names 127.0.0.1 only where an address check must not look: the common name and a DNS entry.
    issue(QStringLiteral("other_ip"), "127.0.0.1",
          server_extensions("DNS:127.0.0.1,IP:127.0.0.2", true), ca_cert.get(), ca_key.get(),
          certs.other_ip_cert, certs.other_ip_key);
    // Same names and address as the localhost certificate, so a client that refuses this one but
    // accepts that one does so over the signer.
    issue(QStringLiteral("untrusted"), "localhost",
          server_extensions("DNS:localhost,IP:127.0.0.1", false), nullptr, nullptr,
          certs.untrusted_cert, certs.untrusted_key);
    return certs;
}
