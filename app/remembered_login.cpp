/*
 * Keeps a remembered login in two places, the settings and the credential store, and moves an old
 * password from the first to the second. Settings come in by value and go back changed, so a
 * caller must use the result, while the store is changed in place.
 */
#include "app/remembered_login.h"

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

std::optional<QString> legacy_password(const Settings& config) {
    const QString encoded = config.string(PASSWORD);
    if (encoded.isEmpty()) return std::nullopt;
    return _decode(encoded);
}

}  // namespace

std::optional<QString> _decode(const QString& encoded) {
    // Padding is part of the stored form: a length that is not a multiple of four is not it.
    // A character outside Latin-1 becomes "?", which the decoder refuses.
    if (encoded.size() % 4 != 0) return std::nullopt;
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return std::nullopt;
    // By default the decoder drops a leading U+FEFF as a byte order mark; with this flag a
    // password that begins with it stays whole.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // The call returns a lazy object, and the conversion to QString does the decoding, so hasError
    // has to be asked after this line.
    QString text = utf8(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

QString remembered_password(const Settings& config, CredentialStore& store,
                            const QString& account) {
    if (account.isEmpty()) return {};
    if (std::optional<QString> stored = store.read(account)) return *stored;
    if (account != config.string(EMAIL)) return {};
    return legacy_password(config).value_or(QString());
}

Settings remembered_settings(Settings config, const QString& email, bool remember,
                             const QString& lang) {
    config.set(REMEMBER, JsonValue::boolean(remember));
    config.set(EMAIL, JsonValue::string(remember ? email : QString()));
    config.set(PASSWORD, JsonValue::string(QString()));
    config.set(LANG, JsonValue::string(lang));
    return config;
}

void remember_in_store(CredentialStore& store, const QString& previous, const QString& email,
                       const QString& password, bool remember) {
    if (remember) {
        store.write(email, password);
        // When the address is unchanged, removing previous would delete the entry just written.
        if (!previous.isEmpty() && previous != email) store.remove(previous);
    } else {
        // If both addresses are the same, the removal below covers it.
        if (!previous.isEmpty() && previous != email) store.remove(previous);
        store.remove(email);
    }
}

Settings prepare_for_save(Settings config, CredentialStore& store) {
    // Settings without the member go back untouched, so a save does not add an empty one.
    if (!config.find(PASSWORD)) return config;
    const QString email = config.string(EMAIL);
    if (config.is_true(REMEMBER) && !email.isEmpty()) {
        if (const std::optional<QString> legacy = legacy_password(config)) {
            if (!store.read(email)) store.write(email, *legacy);
        }
    }
    config.set(PASSWORD, JsonValue::string(QString()));
    return config;
}

}  // namespace remembered_login
