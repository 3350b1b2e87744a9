#pragma once

#include <QString>

// PEM files made fresh for a test run, so no key or certificate lives in the repository and
// none can expire between runs.
struct TestCerts {
    QString ca_cert;  // the test CA; clients trust it through ServerSettings::ca_file
    QString ca_key;
    QString localhost_cert;  // signed by the CA; DNS:localhost and IP:127.0.0.1
    QString localhost_key;
    QString wrong_host_cert;  // signed by the CA for "wrong.example" only
    QString wrong_host_key;
    QString other_ip_cert;  // signed by the CA for IP:127.0.0.2 (127.0.0.1 as CN and DNS name)
    QString other_ip_key;
    QString untrusted_cert;  // self-signed for localhost, not trusted by anyone
    QString untrusted_key;
};

// Writes the keys and certificates into dir (which must exist). Throws std::runtime_error
// with OpenSSL's reason when a step fails.
TestCerts make_test_certs(const QString& dir);
