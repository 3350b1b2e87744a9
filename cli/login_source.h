#pragma once

#include <QString>
#include <memory>

#include "account/credential_store.h"
#include "cli/connection.h"
#include "cli/context.h"
#include "mail/server_settings.h"

// Who the command signs in as, where, and with which password: the window's remembered login
// (settings file and key store) unless the command line says otherwise.
namespace cli {

struct Target {
    QString account;
    ServerSettings settings;
    QString server;  // host:port, as the key store's entry names it
};

// The server of --server (and --ca-file), else the remembered login's, else Gmail's.
ServerSettings server_for(const Request& request, const settings_file::Settings& config);
// The account of --user, else the remembered login's; throws Failure when there is none.
Target target_for(const Context& context);

// Whether the system's key store can be reached at all: on Linux it needs a session bus,
// which cron jobs and plain ssh sessions do not have.
bool key_store_reachable();
// The system's key store; one that never holds anything when it cannot be reached.
std::unique_ptr<CredentialStore> open_key_store();

// The password of --password-file or --password-stdin; none when neither was given. Throws
// Failure when the one given cannot be used.
std::optional<QString> given_password(const Context& context);
// The password for target: given, else remembered, else asked on the terminal.
QString password_for(const Context& context, const Target& target);

// Signs in to target as the window does, after pointing the mail service at its server.
std::unique_ptr<Connection> sign_in(Context& context, const Target& target,
                                    const QString& password);

}  // namespace cli
