#pragma once

#include <QString>
#include <exception>
#include <memory>

#include "mail/imap_service.h"
#include "mail/opening.h"

// Signing in, the same for the window and the command line: the session, the account's folder
// roles read afresh (nothing found for an account signed in before passes for this one's) and
// its counts.
namespace jobs {

struct SignedIn {
    std::shared_ptr<imap_service::Session> session;
    imap_service::FolderRoles roles;
    imap_service::AccountStats stats;
};
// Throws what connecting or signing in met; opening can abort it from any thread.
SignedIn sign_in(const QString& email, const QString& password, Opening& opening);

// The text of a failure to sign in, as the mail layer gave it.
QString sign_in_failure(const std::exception& error);
// The server refused the address and password (rather than the connection failing).
bool is_refusal(const QString& failure);

}  // namespace jobs
