// login and logout: the same remembered login as the window's "remember" tick, so a login
// remembered here signs the window in at its next start, and the other way round.
#include <QDir>
#include <QFileInfo>

#include "account/remembered_login.h"
#include "cli/context.h"
#include "cli/failure.h"
#include "cli/login_source.h"
#include "cli/password_input.h"

namespace cli {

namespace {

// The window keeps its language in the file; a command's --lang is for that run alone.
QString kept_lang(const Context& context) {
    // An empty lang in the file means none has been kept there yet, and the run's own language
    // fills the gap.
    const QString lang = context.config.string(u"lang");
    return lang.isEmpty() ? context.lang : lang;
}

// Reads the file again instead of taking context.config, so that a later save builds on what is on
// disk now. When the loader had to set the file aside, the user is told its .bad path and the
// command goes on with the settings the loader returned.
settings_file::Settings current_settings(const Context& context) {
    bool set_aside = false;
    const settings_file::Settings config =
        settings_file::load_or_set_aside(settings_file::config_file(), set_aside);
    if (set_aside) {
        context.warn(context.text(u"config_set_aside",
                                  {{u"path", settings_file::config_file() + QStringLiteral(".bad")}}));
    }
    return config;
}

void save(const Context& context, const settings_file::Settings& config, CredentialStore& store) {
    const QString file = settings_file::config_file();
    // The window makes the folder at its start; the command line may run before it ever did.
    QDir().mkpath(QFileInfo(file).path());
    const remembered_login::Prepared prepared = remembered_login::prepare_for_save(config, store);
    if (!settings_file::save(file, prepared.config)) {
        throw Failure{code::FAILED, context.text(u"cli_settings_not_saved", {{u"f", file}})};
    }
    // Runs after the write, since on a first save there is no file to restrict before it.
    settings_file::make_private(file);
}

}  // namespace

// Signs in once to prove the password and closes that connection straight away; without --remember
// nothing is written. Otherwise the key store comes first and the settings second, so a password
// the store did not take ends the command before the settings are saved.
int login(Context& context) {
    const Request& request = context.request;
    Target target;
    target.account = request.user;
    target.settings = server_for(request, context.config);
    target.server = remembered_login::server_of(target.settings);
    std::optional<QString> password = given_password(context);
    if (!password) {
        password = ask_password(context.text(u"cli_pw_prompt", {{u"a", target.account}}));
        // No value means there was no terminal to ask on, an empty one that nothing was typed.
        // Both end as usage errors before any connection is made.
        if (!password) throw Failure{code::USAGE, context.text(u"cli_pw_no_terminal")};
        if (password->isEmpty()) throw Failure{code::USAGE, context.text(u"cli_pw_empty")};
    }
    if (!request.quiet) {
        context.warn(context.text(u"cli_signing_in", {{u"a", target.account}, {u"s", target.server}}));
    }
    std::unique_ptr<Connection> connection = sign_in(context, target, *password);
    connection->close();
    // Set to false first, so the report has the entry even when a later step throws; the insert
    // near the end replaces it.
    context.report.insert(QStringLiteral("remembered"), false);
    if (!request.remember) {
        context.say(context.text(u"cli_login_ok", {{u"a", target.account}, {u"s", target.server}}));
        return code::DONE;
    }
    if (!key_store_reachable()) throw Failure{code::FAILED, context.text(u"cli_no_keystore_write")};
    const std::unique_ptr<CredentialStore> store = open_key_store();
    const settings_file::Settings config = current_settings(context);
    // The previous account and server must be read before the new settings are built, because the
    // store is told both what was remembered and what takes its place.
    const QString previous = config.string(u"email");
    const QString previous_server = remembered_login::remembered_server(config);
    remembered_login::remember_in_store(*store, previous, previous_server, target.account,
                                        target.server, *password, true);
    // Settings that promise a password the store never took would only fail the next start.
    if (store->read(remembered_login::store_key(target.account, target.server)) != *password) {
        throw Failure{code::FAILED, context.text(u"cli_no_keystore_write")};
    }
    save(context,
         remembered_login::remembered_settings(config, target.account, true, kept_lang(context),
                                               target.server),
         *store);
    context.report.insert(QStringLiteral("remembered"), true);
    context.say(context.text(u"cli_login_remembered", {{u"a", target.account}, {u"s", target.server}}));
    return code::DONE;
}

// Needs no sign-in: it works on the key store and the settings file alone. Account and server each
// come from the request if given there, otherwise from the remembered login.
int logout(Context& context) {
    const Request& request = context.request;
    const settings_file::Settings config = current_settings(context);
    const bool remembered = config.is_true(u"remember") && !config.string(u"email").isEmpty();
    const QString account = request.user.isEmpty() ? config.string(u"email") : request.user;
    const QString server = request.host ? remembered_login::server_of(server_for(request, config))
                                        : remembered_login::remembered_server(config);
    context.report.insert(QStringLiteral("account"), account);
    context.report.insert(QStringLiteral("server"), server);
    if (account.isEmpty()) {
        context.report.insert(QStringLiteral("forgotten"), false);
        context.say(context.text(u"cli_logout_none"));
        return code::DONE;
    }
    const std::unique_ptr<CredentialStore> store = open_key_store();
    remembered_login::remember_in_store(*store, account, server, account, server, QString(), false);
    const bool was_it = remembered && account == config.string(u"email") &&
                        server == remembered_login::remembered_server(config);
    if (was_it) {
        save(context,
             remembered_login::remembered_settings(config, account, false, kept_lang(context), server),
             *store);
    }
    context.report.insert(QStringLiteral("forgotten"), true);
    context.say(context.text(u"cli_logout_done", {{u"a", account}, {u"s", server}}));
    // An unreachable key store gives a warning here, not a failure as in login: the exit code
    // stays DONE.
    if (!key_store_reachable()) context.warn(context.text(u"cli_no_keystore_forget"));
    return code::DONE;
}

}  // namespace cli
