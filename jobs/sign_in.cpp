/*
 * Signs in by opening a session, reading the folder roles on it and then the counts of the All
 * Mail folder those roles name, and turns failures into text that can be tested for a refusal.
 */
#include "jobs/sign_in.h"

#include "mail/mail_error.h"

namespace jobs {

SignedIn sign_in(const QString& email, const QString& password, Opening& opening) {
    SignedIn in;
    in.session = imap_service::connect(email, password, opening);
    in.roles = imap_service::read_folder_roles(*in.session, imap_service::default_roles());
    in.stats = imap_service::get_stats(*in.session, in.roles.all_mail);
    return in;
}

QString sign_in_failure(const std::exception& error) {
    if (const auto* mail_error = dynamic_cast<const MailError*>(&error)) return mail_error->text();
    return QString::fromLocal8Bit(error.what());
}

bool is_refusal(const QString& failure) {
    // The match is case-sensitive on English wording, so failure must be untranslated.
    return failure.contains(QLatin1StringView("AUTHENTICATIONFAILED")) ||
           failure.contains(QLatin1StringView("Invalid credentials"));
}

}  // namespace jobs
