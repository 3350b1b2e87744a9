#pragma once

#include <QString>
#include <optional>

#include "app/credential_store.h"
#include "app/settings_file.h"

// The remembered login: the settings members remember and email, and the app password in the
// credential store. Settings files of earlier versions may still hold the password in the
// member password as Base64 of its UTF-8 bytes (the legacy password); it belongs to the address
// in email and moves into the credential store at the next save.
namespace remembered_login {

// Padded standard Base64 to bytes, the bytes read as UTF-8; nothing when either step fails.
std::optional<QString> _decode(const QString& encoded);

// The password remembered for account: the store's entry, else the legacy password when
// account is the remembered address; empty when there is none.
QString remembered_password(const settings_file::Settings& config, CredentialStore& store,
                            const QString& account);

// The settings after a successful login by hand: remember, email and an emptied password
// member, then lang, each replaced where it stands or appended in that order.
settings_file::Settings remembered_settings(settings_file::Settings config, const QString& email,
                                            bool remember, const QString& lang);
// The store after a successful login by hand: the password kept under the address when
// remember is on; otherwise no password kept for the address remembered until then (previous)
// nor for this one.
void remember_in_store(CredentialStore& store, const QString& previous, const QString& email,
                       const QString& password, bool remember);

// What every save writes: a legacy password moved into the store (when remember is on and the
// store has no entry for the address yet) and the member password emptied.
settings_file::Settings prepare_for_save(settings_file::Settings config, CredentialStore& store);

}  // namespace remembered_login
