#pragma once

#include <QString>
#include <chrono>

// The mail of a mailto: unsubscribe, sent through the account's own SMTP server with libcurl
// (implicit TLS, the certificate checked against the system's roots plus the CA file the user
// gave, the account's address and app password).
namespace unsubscribe {

struct SmtpServer {
    QString host;
    int port = 465;
    QString ca_file;  // an extra trusted CA (PEM) besides the system roots; empty for none
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

// Gmail's, for an account signed in to Gmail's IMAP server.
inline const QString GMAIL_SMTP_HOST = QStringLiteral("smtp.gmail.com");

struct UnsubscribeMail {
    QString from;     // the signed-in address
    QString to;       // the list's address
    QString subject;  // "unsubscribe" when the URL gave none
    QString body;
};

struct MailAnswer {
    enum class Kind { Sent, LoginRefused, Failed };
    Kind kind = Kind::Failed;
    QString detail;  // what went wrong, as the server or the library said it; never a secret
    bool sent() const { return kind == Kind::Sent; }
};

// The message as it goes out: From, To, Subject (an encoded word when it is not ASCII), Date,
// Message-ID, a plain UTF-8 body, CRLF line ends.
QByteArray compose(const UnsubscribeMail& mail);

// Signs in as user with password and sends compose(mail) from mail.from to mail.to alone.
MailAnswer send_unsubscribe_mail(const SmtpServer& server, const QString& user,
                                 const QString& password, const UnsubscribeMail& mail);

}  // namespace unsubscribe
