#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "jobs/job_run.h"
#include "mail/unsubscribe_offer.h"
#include "unsubscribe/mail_unsubscribe.h"
#include "unsubscribe/one_click.h"

// Leaving a ranked sender's list, once the user confirmed it: the one POST of a one-click offer
// or the one mail of a mailto: offer, then the local record. A web page is never fetched. The
// window calls it from a worker after its question; postrake-cli after its own (or --yes), with
// a dry run ending before it.
namespace jobs {

// The sender of address as the ranking lists it, read from its newest message in All Mail: how
// it can be left, its List-Id and Date (count 1, see newest_of_sender). None when no message
// of All Mail comes from that address, or when stopped. What a command reads before it asks.
std::optional<imap_service::SenderCount> find_sender_offer(Run& run, const QString& address);

struct Unsubscribe {
    QString account;  // the signed-in address: the mail's sender, the record's owner
    QString sender;   // the ranked sender's address
    QString list_id;
    unsubscribe::Offer offer;
    unsubscribe::PostSettings post;
    // Mail only: the account's SMTP server and app password.
    std::optional<unsubscribe::SmtpServer> smtp;
    QString password;
    // Where the unsubscribe is recorded once it went through; empty records nothing.
    QString record_file;
};

struct Unsubscribed {
    bool done = false;  // the list's server took it: a 2xx answer, or the mail was accepted
    unsubscribe::PostAnswer post;      // one-click
    unsubscribe::MailAnswer mail;      // mail
    bool recorded = false;
};

// Runs the offer of what; a web page or nothing does nothing. cancelled ends a POST under way.
Unsubscribed unsubscribe_sender(const Unsubscribe& what, const std::function<bool()>& cancelled);

// The line that ends an unsubscribe in lang, sender named as the ranking shows it: "Unsubscribed",
// the list's status and reason, the time-out, or what the SMTP server said.
QString unsubscribe_line(QStringView lang, const Unsubscribed& result, const QString& sender);

// The SMTP server of an account on imap_host: Gmail's for Gmail's IMAP server, else the one
// remembered for it ("host:port", port 465 when left out); none when there is none yet.
std::optional<unsubscribe::SmtpServer> smtp_server_for(const QString& imap_host,
                                                        const QString& remembered,
                                                        const QString& ca_file);

}  // namespace jobs
