#include "jobs/unsubscribe_sender.h"

#include <QDateTime>

#include "account/unsubscribe_record.h"

namespace jobs {

Unsubscribed unsubscribe_sender(const Unsubscribe& what, const std::function<bool()>& cancelled) {
    Unsubscribed result;
    QString how;
    if (what.offer.kind == unsubscribe::Kind::OneClick) {
        result.post = unsubscribe::post_one_click(what.offer.url, what.post, cancelled);
        result.done = result.post.unsubscribed();
        how = QStringLiteral("one-click");
    } else if (what.offer.kind == unsubscribe::Kind::Mail && what.smtp) {
        result.mail = unsubscribe::send_unsubscribe_mail(
            *what.smtp, what.account, what.password,
            {what.account, what.offer.address, what.offer.subject, what.offer.body});
        result.done = result.mail.sent();
        how = QStringLiteral("mail");
    }
    if (result.done && !what.record_file.isEmpty()) {
        result.recorded = unsubscribe_record::add(
            what.record_file, {what.account, what.sender, what.list_id,
                               QDateTime::currentDateTimeUtc(), how});
    }
    return result;
}

std::optional<unsubscribe::SmtpServer> smtp_server_for(const QString& imap_host,
                                                        const QString& remembered,
                                                        const QString& ca_file) {
    if (imap_host.compare(u"imap.gmail.com", Qt::CaseInsensitive) == 0) {
        return unsubscribe::SmtpServer{unsubscribe::GMAIL_SMTP_HOST, 465, ca_file};
    }
    const QString text = remembered.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = true;
    const int port = colon > 0 ? text.sliced(colon + 1).toInt(&ok) : 465;
    if (!ok || port <= 0 || port > 65535) return std::nullopt;
    return unsubscribe::SmtpServer{colon > 0 ? text.first(colon) : text, port, ca_file};
}

}  // namespace jobs
