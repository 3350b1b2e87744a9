/*
 * Finds how a sender can be left, carries out a one-click or mail offer, and words the outcome.
 * unsubscribe_sender fills only the answer of the channel it used, and unsubscribe_line tells from
 * the filled fields which channel failed and how.
 */
#include "jobs/unsubscribe_sender.h"

#include <QDateTime>

#include "account/unsubscribe_record.h"
#include "mail/sender_offer.h"
#include "text/translations.h"

namespace jobs {

std::optional<imap_service::SenderCount> find_sender_offer(Run& run, const QString& address) {
    std::optional<imap_service::SenderCount> sender;
    run.read([&](imap_service::Session& mail) {
        sender = imap_service::newest_of_sender(mail, address, {}, run.cancel_check());
    });
    return sender;
}

Unsubscribed unsubscribe_sender(const Unsubscribe& what, const std::function<bool()>& cancelled) {
    Unsubscribed result;
    if (what.offer.kind == unsubscribe::Kind::OneClick) {
        result.post = unsubscribe::post_one_click(what.offer.url, what.post, cancelled);
        result.done = result.post.unsubscribed();
    } else if (what.offer.kind == unsubscribe::Kind::Mail && what.smtp) {
        result.mail = unsubscribe::send_unsubscribe_mail(
            *what.smtp, what.account, what.password,
            {what.account, what.offer.address, what.offer.subject, what.offer.body});
        result.done = result.mail.sent();
    }
    // Only an unsubscribe that went through is recorded. With an empty record_file recorded stays
    // false, and unsubscribe_line then uses the not-recorded wording.
    if (result.done && !what.record_file.isEmpty()) {
        result.recorded = unsubscribe_record::add(
            what.record_file, {what.account, what.sender, what.list_id,
                               QDateTime::currentDateTimeUtc(),
                               unsubscribe::kind_name(what.offer.kind)});
    }
    return result;
}

QString unsubscribe_line(QStringView lang, const Unsubscribed& result, const QString& sender) {
    using translations::t;
    if (result.done) {
        return t(lang, result.recorded ? u"unsub_done" : u"unsub_not_recorded", {{u"s", sender}});
    }
    // Tested before the general mail failure, which would otherwise claim any refused login that
    // carries a detail.
    if (result.mail.kind == unsubscribe::MailAnswer::Kind::LoginRefused) {
        return t(lang, u"unsub_smtp_refused", {{u"reason", result.mail.detail}});
    }
    if (!result.mail.detail.isEmpty()) {
        return t(lang, u"unsub_smtp_failed", {{u"reason", result.mail.detail}});
    }
    if (result.post.timed_out) return t(lang, u"unsub_timed_out");
    // A status of 0 means there is no status to quote, so the last line gives the reason alone.
    if (result.post.status != 0) {
        return t(lang, u"unsub_refused",
                 {{u"status", result.post.status}, {u"reason", result.post.reason}});
    }
    return t(lang, u"unsub_failed", {{u"reason", result.post.reason}});
}

std::optional<unsubscribe::SmtpServer> smtp_server_for(const QString& imap_host,
                                                        const QString& remembered,
                                                        const QString& ca_file) {
    // For this host the remembered server is ignored.
    if (imap_host.compare(u"imap.gmail.com", Qt::CaseInsensitive) == 0) {
        return unsubscribe::SmtpServer{unsubscribe::GMAIL_SMTP_HOST, 465, ca_file};
    }
    const QString text = remembered.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = true;
    // "smtp.example.org:587" gives port 587, and the bare host gives 465. "smtp.example.org:"
    // fails to parse as a number and gives none.
    const int port = colon > 0 ? text.sliced(colon + 1).toInt(&ok) : 465;
    if (!ok || port <= 0 || port > 65535) return std::nullopt;
    const QString host = colon > 0 ? text.first(colon) : text;
    // The split was at the last colon, so "a:b:25" leaves "a:b" as the host and is turned down
    // here. So is ":587", whose colon at index 0 does not count as a separator.
    if (host.contains(u':') || host.contains(u'/') || host.contains(u' ')) return std::nullopt;
    return unsubscribe::SmtpServer{host, port, ca_file};
}

}  // namespace jobs
