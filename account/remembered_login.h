#pragma once

#include <QString>
#include <optional>

#include "account/credential_store.h"
#include "account/settings_file.h"
#include "mail/server_settings.h"

// The remembered login: the settings members remember, email and server, and the app password
// in the credential store under a name that holds both the address and the server, so a
// password is only ever sent to the server it was remembered for. Settings files of earlier
// versions have no server member (their login belongs to imap.gmail.com:993) and may still
// hold the password in the member password as Base64 of its UTF-8 bytes (the legacy password);
// it moves into the credential store at start.
namespace remembered_login {

// The server of files without a server member, and of the store entries named by the address
// alone that earlier versions wrote.
inline const QString DEFAULT_SERVER = QStringLiteral("imap.gmail.com:993");

// "host:port" of the server the settings point the session at.
QString server_of(const ServerSettings& settings);
// The server the remembered login belongs to: the member server, DEFAULT_SERVER without one.
QString remembered_server(const settings_file::Settings& config);
// The name of the store entry of account on server.
QString store_key(const QString& account, const QString& server);

// Padded standard Base64 to bytes, the bytes read as UTF-8; nothing when either step fails.
std::optional<QString> _decode(const QString& encoded);

// The password remembered for account on server: the store's entry (for DEFAULT_SERVER also
// one named by the address alone), else the legacy password when account is the remembered
// address and server the remembered server; empty when there is none.
QString remembered_password(const settings_file::Settings& config, CredentialStore& store,
                            const QString& account, const QString& server);

// The settings after a successful login by hand on server: remember, email and an emptied
// password member, server when remember is on, then lang, each replaced where it stands or
// appended in that order.
settings_file::Settings remembered_settings(settings_file::Settings config, const QString& email,
                                            bool remember, const QString& lang,
                                            const QString& server);
// The store after a successful login by hand on server: the password kept for the address when
// remember is on; otherwise none kept for it. The address remembered until then (previous, on
// previous_server) loses its entry only when it was on the same server: a login elsewhere never
// touches another server's entry.
void remember_in_store(CredentialStore& store, const QString& previous,
                       const QString& previous_server, const QString& email,
                       const QString& server, const QString& password, bool remember);

// What a save writes, and whether a legacy password had to stay in it.
struct Prepared {
    settings_file::Settings config;
    bool legacy_kept = false;  // the store did not take it; it stays until it does
};
// What every save writes: a legacy password moved into the store (when remember is on and the
// store has no entry for the address yet) and the member password emptied once the store has
// it; a legacy password the store refuses stays. One that cannot be used (remember off, not
// decodable) is emptied.
Prepared prepare_for_save(settings_file::Settings config, CredentialStore& store);

// Whether the settings hold a password member that a save would change.
bool holds_legacy_password(const settings_file::Settings& config);

}  // namespace remembered_login
