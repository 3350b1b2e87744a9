#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "mail/unsubscribe_offer.h"
#include "unsubscribe/mail_unsubscribe.h"
#include "unsubscribe/one_click.h"

// Leaving a ranked sender's list, once the user confirmed it: the one POST of a one-click offer
// or the one mail of a mailto: offer, then the local record. A web page is never fetched. The
// window calls it from a worker; a command would call it the same way after its own question
// (or --yes), with a dry run ending before it.
namespace jobs {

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

// The SMTP server of an account on imap_host: Gmail's for Gmail's IMAP server, else the one
// remembered for it ("host:port", port 465 when left out); none when there is none yet.
std::optional<unsubscribe::SmtpServer> smtp_server_for(const QString& imap_host,
                                                        const QString& remembered,
                                                        const QString& ca_file);

}  // namespace jobs
