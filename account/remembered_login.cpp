/*
 * Decides which password belongs to an account and server, and keeps the settings and the
 * credential store in step. Lookups try the store first and fall back to the password member of
 * the settings. After a login, remembered_settings builds the new settings and remember_in_store
 * updates the entries; prepare_for_save moves an older password over. Accounts and servers are
 * compared as exact strings.
 */
#include "account/remembered_login.h"

#include <QByteArray>
#include <QStringDecoder>

namespace remembered_login {

using settings_file::JsonValue;
using settings_file::Settings;

namespace {

const QString LANG = QStringLiteral("lang");
const QString REMEMBER = QStringLiteral("remember");
const QString EMAIL = QStringLiteral("email");
const QString PASSWORD = QStringLiteral("password");
const QString SERVER = QStringLiteral("server");

std::optional<QString> legacy_password(const Settings& config) {
    const QString encoded = config.string(PASSWORD);
    if (encoded.isEmpty()) return std::nullopt;
    return _decode(encoded);
}

// The entry that names the server wins. The one named by the account alone is tried for
// DEFAULT_SERVER only, so its password cannot reach another server.
std::optional<QString> stored_password(CredentialStore& store, const QString& account,
                                       const QString& server) {
    if (std::optional<QString> stored = store.read(store_key(account, server))) return stored;
    if (server == DEFAULT_SERVER) return store.read(account);
    return std::nullopt;
}

void forget(CredentialStore& store, const QString& account, const QString& server) {
    // Both names are removed for DEFAULT_SERVER; a remaining old entry would be found again by
    // stored_password.
    store.remove(store_key(account, server));
    if (server == DEFAULT_SERVER) store.remove(account);
}

}  // namespace

QString server_of(const ServerSettings& settings) {
    return settings.host + u':' + QString::number(settings.port);
}

QString remembered_server(const Settings& config) {
    const QString server = config.string(SERVER);
    return server.isEmpty() ? DEFAULT_SERVER : server;
}

QString store_key(const QString& account, const QString& server) {
    // Account "ann" on imap.gmail.com:993 gives "ann (imap.gmail.com:993)".
    return account + QStringLiteral(" (") + server + u')';
}

std::optional<QString> _decode(const QString& encoded) {
    // Padding is part of the stored form: a length that is not a multiple of four is not it.
    // A character outside Latin-1 becomes "?", which the decoder refuses.
    if (encoded.size() % 4 != 0) return std::nullopt;
    // Without the abort option Qt skips characters that are not Base64 and decodes the rest.
    // "cGFzcw==" has 8 characters and gives "pass"; "cGFzcw" has 6 and is refused above.
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return std::nullopt;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

QString remembered_password(const Settings& config, CredentialStore& store, const QString& account,
                            const QString& server) {
    if (account.isEmpty()) return {};
    if (std::optional<QString> stored = stored_password(store, account, server)) return *stored;
    if (account != config.string(EMAIL) || server != remembered_server(config)) return {};
    return legacy_password(config).value_or(QString());
}

Settings remembered_settings(Settings config, const QString& email, bool remember,
                             const QString& lang, const QString& server) {
    config.set(REMEMBER, JsonValue::boolean(remember));
    config.set(EMAIL, JsonValue::string(remember ? email : QString()));
    // Emptied whether remember is on or off, so the password never goes into these settings. The
    // member server keeps its old value when remember is off.
    config.set(PASSWORD, JsonValue::string(QString()));
    if (remember) config.set(SERVER, JsonValue::string(server));
    config.set(LANG, JsonValue::string(lang));
    return config;
}

void remember_in_store(CredentialStore& store, const QString& previous,
                       const QString& previous_server, const QString& email, const QString& server,
                       const QString& password, bool remember) {
    if (!previous.isEmpty() && previous != email && previous_server == server) {
        forget(store, previous, server);
    }
    if (remember) {
        // An entry of an earlier version named by the address alone is replaced by this one.
        if (store.write(store_key(email, server), password) && server == DEFAULT_SERVER) {
            store.remove(email);
        }
    } else {
        forget(store, email, server);
    }
}

bool holds_legacy_password(const Settings& config) {
    const JsonValue* member = config.find(PASSWORD);
    // A member of another kind, such as a number or null, counts too.
    return member && !(member->kind == JsonValue::Kind::String && member->text.isEmpty());
}

Prepared prepare_for_save(Settings config, CredentialStore& store) {
    // Without the member there is nothing to move, and none is added.
    if (!config.find(PASSWORD)) return {std::move(config), false};
    const QString email = config.string(EMAIL);
    if (config.is_true(REMEMBER) && !email.isEmpty()) {
        if (const std::optional<QString> legacy = legacy_password(config)) {
            const QString server = remembered_server(config);
            // An entry already in the store is kept, not overwritten by the older password. Only
            // when there is none and the write fails do the settings go back unchanged, with the
            // flag set.
            if (!stored_password(store, email, server) &&
                !store.write(store_key(email, server), *legacy)) {
                return {std::move(config), true};
            }
        }
    }
    config.set(PASSWORD, JsonValue::string(QString()));
    return {std::move(config), false};
}

}  // namespace remembered_login
