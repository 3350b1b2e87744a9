// unsubscribe: leaving one sender's mailing list the way the sender tab's Unsubscribe button does.
// The sender's newest message is read as the ranking reads it, its offer shown, the user asked
// (or --yes), then one request or one mail goes out and the same local record notes it. A web
// page is only shown: nothing fetches it.
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

#include "account/unsubscribe_record.h"
#include "cli/confirmation.h"
#include "cli/context.h"
#include "cli/failure.h"
#include "cli/login_source.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "cli/stop_signals.h"
#include "jobs/unsubscribe_sender.h"

namespace cli {

namespace {

using unsubscribe::Kind;

QJsonValue moment_value(const QDateTime& moment) {
    if (!moment.isValid()) return QJsonValue(QJsonValue::Null);
    return moment.toUTC().toString(Qt::ISODate);
}

void add_sender(QJsonObject& report, const imap_service::SenderCount& sender) {
    report.insert(QStringLiteral("sender"), sender.sender);
    report.insert(QStringLiteral("address"), sender.address);
    report.insert(QStringLiteral("list_id"), sender.list_id);
    report.insert(QStringLiteral("newest"), moment_value(sender.newest));
    const unsubscribe::Offer& offer = sender.offer;
    QJsonObject json;
    json.insert(QStringLiteral("kind"), unsubscribe::kind_name(offer.kind));
    json.insert(QStringLiteral("url"), offer.url);
    json.insert(QStringLiteral("host"), offer.host);
    json.insert(QStringLiteral("to"), offer.address);
    json.insert(QStringLiteral("subject"), offer.subject);
    report.insert(QStringLiteral("offer"), json);
}

QString offer_line(const Context& context, const imap_service::SenderCount& sender) {
    const unsubscribe::Offer& offer = sender.offer;
    switch (offer.kind) {
        case Kind::OneClick:
            return context.text(u"cli_unsub_offer_post",
                                {{u"s", sender.sender}, {u"host", offer.host}});
        case Kind::Mail:
            return context.text(u"cli_unsub_offer_mail",
                                {{u"s", sender.sender}, {u"to", offer.address}});
        case Kind::WebPage:
            return context.text(u"cli_unsub_offer_web",
                                {{u"s", sender.sender}, {u"url", offer.url}});
        case Kind::None:
            break;
    }
    return context.text(u"unsub_nothing", {{u"s", sender.sender}});
}

// The mark the window's ranking would show for the sender, when the record has one.
void report_earlier(Context& context, const Target& target,
                    const imap_service::SenderCount& sender) {
    const std::optional<unsubscribe_record::Mark> mark =
        unsubscribe_record::mark_of(unsubscribe_record::load(unsubscribe_record::record_file()),
                                    target.account, sender.address, sender.list_id, sender.newest);
    context.report.insert(QStringLiteral("unsubscribed_before"),
                          mark ? moment_value(mark->on) : QJsonValue(QJsonValue::Null));
    context.report.insert(QStringLiteral("still_sending"), mark && mark->still_sending);
    if (!mark) return;
    const QString day = mark->on.toLocalTime().toString(u"dd.MM.yyyy");
    context.say(context.text(mark->still_sending ? u"unsub_still_sending" : u"unsub_done_on",
                             {{u"date", day}}));
}

// The account's SMTP server for a mail: Gmail's on Gmail, else --smtp-server, else the one the
// window remembered for this IMAP server. Throws Failure when none is known.
unsubscribe::SmtpServer smtp_server(Context& context, const Target& target) {
    const QString remembered = context.config.string(u"smtp_for") == target.server
                                   ? context.config.string(u"smtp_server")
                                   : QString();
    const QString& named = context.request.smtp_server;
    const std::optional<unsubscribe::SmtpServer> server = jobs::smtp_server_for(
        target.settings.host, named.isEmpty() ? remembered : named, target.settings.ca_file);
    if (!server) throw Failure{code::USAGE, context.text(u"cli_unsub_no_smtp")};
    context.report.insert(QStringLiteral("smtp_server"),
                          server->host + u':' + QString::number(server->port));
    return *server;
}

int exit_of(const Context& context, const jobs::Unsubscribed& result) {
    if (result.done) return code::DONE;
    return stopped(context) ? code::STOPPED : code::FAILED;
}

}  // namespace

int leave_list(Context& context) {
    const Request& request = context.request;
    QJsonObject asked;
    asked.insert(QStringLiteral("from"), request.from);
    context.report.insert(QStringLiteral("asked"), asked);
    const Target target = target_for(context);
    // Kept for a mail, which signs in to the SMTP server with the same app password, and wiped
    // however the command ends.
    QString password = password_for(context, target);
    const struct Wipe {
        QString& text;
        ~Wipe() { text.fill(u'\0'); }
    } wipe{password};
    std::optional<imap_service::SenderCount> found;
    {
        // The session ends once the newest message is read: nothing more goes to IMAP.
        Mailbox mailbox = open_mailbox(context, target, password);
        found = jobs::find_sender_offer(*mailbox.run, request.from);
        // Nothing of the session is left to stop or cut once it is gone.
        signals_quit(context);
    }
    context.progress.finish();
    if (stopped(context)) {
        context.say(context.text(u"cli_stopped_reading"));
        return code::STOPPED;
    }
    context.report.insert(QStringLiteral("found"), found.has_value());
    if (!found) {
        context.say(context.text(u"cli_unsub_not_found", {{u"a", request.from}}));
        return code::FAILED;
    }
    const imap_service::SenderCount& sender = *found;
    add_sender(context.report, sender);
    report_earlier(context, target, sender);
    context.say(offer_line(context, sender));
    // Postrake leaves a list only by the one request or mail the list itself asks for: a page is
    // for the user's own browser, and nothing at all is done.
    if (sender.offer.kind == Kind::WebPage || sender.offer.kind == Kind::None) return code::FAILED;

    jobs::Unsubscribe what{target.account,
                           sender.address,
                           sender.list_id,
                           sender.offer,
                           {target.settings.ca_file},
                           std::nullopt,
                           {},
                           unsubscribe_record::record_file()};
    QString question;
    if (sender.offer.kind == Kind::Mail) {
        what.smtp = smtp_server(context, target);
        question = context.text(u"cli_unsub_confirm_mail", {{u"s", sender.sender},
                                                            {u"a", target.account},
                                                            {u"to", sender.offer.address},
                                                            {u"smtp", what.smtp->host}});
    } else {
        question = context.text(u"cli_unsub_confirm_post",
                                {{u"s", sender.sender}, {u"host", sender.offer.host}});
    }
    if (request.dry_run) {
        context.say(context.text(u"cli_unsub_dry_run"));
        return code::DONE;
    }
    if (!confirmed(context, question,
                   context.text(u"cli_unsub_yes_needed", {{u"s", sender.sender}}))) {
        context.say(context.text(u"cli_unsub_declined"));
        return code::STOPPED;
    }
    // From here a Ctrl+C ends the request under way, and a second one the program, also in the
    // middle of a mail.
    context.stops.during_work([&context] { context.progress.note(context.text(u"cli_stopping")); },
                              [] {
                                  std::fflush(nullptr);
                                  std::_Exit(code::STOPPED);
                              });
    if (what.smtp) what.password = password;
    context.progress.note(context.text(u"unsub_sending"));
    const jobs::Unsubscribed result =
        jobs::unsubscribe_sender(what, [&context] { return stopped(context); });
    what.password.fill(u'\0');

    context.report.insert(QStringLiteral("unsubscribed"), result.done);
    context.report.insert(QStringLiteral("recorded"), result.recorded);
    if (sender.offer.kind == Kind::OneClick) {
        context.report.insert(QStringLiteral("status"), result.post.status);
        context.report.insert(QStringLiteral("reason"), result.post.reason);
    } else {
        context.report.insert(QStringLiteral("reason"), result.mail.detail);
    }
    const QString line = jobs::unsubscribe_line(context.lang, result, sender.sender);
    if (result.done) {
        context.say(line);
    } else {
        context.report.insert(QStringLiteral("error"), line);
        context.warn(QStringLiteral("postrake-cli: ") + line);
    }
    return exit_of(context, result);
}

}  // namespace cli
