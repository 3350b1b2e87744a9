/*
 * Writes a plain-text unsubscribe mail and submits it over SMTP with implicit TLS, blocking until
 * libcurl is done. send_unsubscribe_mail has compose build the whole message up front and keeps it
 * in an Upload, from which libcurl draws blocks through read_upload. An extra CA file joins the
 * trust store through add_ca_file while TLS is being set up. The result of the transfer is then
 * sorted into the kinds of MailAnswer.
 */
#include "unsubscribe/mail_unsubscribe.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace unsubscribe {

namespace {

// A header text as it may stand: ASCII as it is, anything else as one UTF-8 encoded word.
QByteArray header_text(const QString& text) {
    bool ascii = true;
    // Control characters fail this test too, so a line break in the subject ends up inside the
    // base64 and cannot begin a new header line. "é" becomes "=?utf-8?B?w6k=?=".
    for (const QChar c : text) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii) return text.toLatin1();
    return "=?utf-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray crlf_lines(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // The order matters: pairs are folded to "\n" first, or the "\r" step would turn each pair
    // into two line ends. Only then is every "\n" widened.
    bytes.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    return bytes;
}

// The message and how far it has been read; at runs from 0 to bytes.size().
struct Upload {
    QByteArray bytes;
    qsizetype at = 0;
};

// libcurl calls this repeatedly, and each call continues at upload->at. Once everything is handed
// over n is 0, which tells libcurl that the message is complete.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->bytes.size() - upload->at);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->bytes.constData() + upload->at, n);
    upload->at += static_cast<qsizetype>(n);
    return n;
}

// The CA file goes into the store beside the system roots that the library loaded, as the IMAP
// connection does, rather than in their place.
CURLcode add_ca_file(CURL*, void* ssl_ctx, void* user) {
    const auto* file = static_cast<const QByteArray*>(user);
    // The cast holds only for a libcurl that uses OpenSSL as its TLS library.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // A result other than CURLE_OK makes libcurl give up the connection, so an unreadable CA file
    // fails the send rather than being passed over.
    return X509_STORE_load_file(store, file->constData()) == 1 ? CURLE_OK
                                                                : CURLE_SSL_CACERT_BADFILE;
}

// The host as a URL carries it: ASCII, an IPv6 address in brackets.
QByteArray url_host(const QString& host) {
    if (host.contains(u':')) return "[" + host.toLatin1() + "]";
    return QUrl::toAce(host);
}

// call_once makes threads that send at the same moment wait for a single global initialisation,
// which has to come before any handle is created.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

QByteArray compose(const UnsubscribeMail& mail) {
    const QString subject = mail.subject.isEmpty() ? QStringLiteral("unsubscribe") : mail.subject;
    // The part after the last "@", used as the right-hand side of the Message-ID.
    const QString domain = mail.from.section(u'@', -1);
    QByteArray text;
    text += "From: <" + mail.from.toLatin1() + ">\r\n";
    text += "To: <" + mail.to.toLatin1() + ">\r\n";
    text += "Subject: " + header_text(subject) + "\r\n";
    // The C locale gives English day and month names whatever the user's language, as mail dates
    // require. The literal +0000 is right only because the time is taken in UTC.
    text += "Date: " +
            QLocale::c()
                .toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss +0000")
                .toLatin1() +
            "\r\n";
    text += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" +
            domain.toLatin1() + ">\r\n";
    // The empty line at the end separates the headers from the body, so further headers must go
    // before it.
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n";
    text += crlf_lines(mail.body) + "\r\n";
    return text;
}

MailAnswer send_unsubscribe_mail(const SmtpServer& server, const QString& user,
                                 const QString& password, const UnsubscribeMail& mail) {
    init_curl_once();
    const std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return {MailAnswer::Kind::Failed, QStringLiteral("libcurl could not start")};
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray url =
        "smtps://" + url_host(server.host) + ":" + QByteArray::number(server.port);
    const QByteArray user_bytes = user.toUtf8();
    QByteArray secret = password.toUtf8();
    const QByteArray from = "<" + mail.from.toLatin1() + ">";
    const QByteArray to = "<" + mail.to.toLatin1() + ">";
    QByteArray ca_file = server.ca_file.toLocal8Bit();
    const std::unique_ptr<curl_slist, CurlFree> recipients(curl_slist_append(nullptr, to.constData()));
    Upload upload{compose(mail), 0};

    // libcurl copies the string options but keeps bare pointers to the error buffer, the CA path,
    // the recipient list and the upload. Those locals must stay in place until curl_easy_perform
    // returns.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // This checks the certificate chain; the 2 on the next option also requires the certificate to
    // name the host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Sets the lowest version accepted; newer ones may still be negotiated.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!ca_file.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_ca_file);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &ca_file);
    }
    curl_easy_setopt(c, CURLOPT_USERNAME, user_bytes.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, secret.constData());
    // The sign-in goes in the AUTH command itself: one round trip fewer, as Gmail allows.
    curl_easy_setopt(c, CURLOPT_SASL_IR, 1L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    // Together with the recipients this makes libcurl send a message, which it reads through the
    // callback.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Limits the whole transfer, connecting included. libcurl takes 0 as no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(server.timeout.count()));
    const CURLcode result = curl_easy_perform(c);
    secret.fill('\0');

    if (result == CURLE_OK) return {MailAnswer::Kind::Sent, {}};
    // The buffer started out zeroed, so an empty first byte means libcurl wrote no message and the
    // general text for the code is used.
    const QString detail = QString::fromUtf8(error[0] ? error : curl_easy_strerror(result));
    if (result == CURLE_LOGIN_DENIED) return {MailAnswer::Kind::LoginRefused, detail};
    return {MailAnswer::Kind::Failed, detail};
}

}  // namespace unsubscribe
