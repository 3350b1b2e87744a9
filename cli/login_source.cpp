/*
 * Settles the account, the server and the password, then opens the session with them. target_for
 * comes first, because password_for looks up the remembered password by account and server, and
 * sign_in needs the results of both. Values from the command line win over the remembered ones.
 * What makes a login impossible is thrown as a Failure with its own text and exit code.
 */
#include "cli/login_source.h"

#include <QFileInfo>

#include "account/remembered_login.h"
#include "cli/failure.h"
#include "cli/password_input.h"
#include "mail/imap_service.h"

namespace cli {

namespace {

// Holds nothing: what a login finds where the key store cannot be reached.
class NoStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    void remove(const QString&) override {}
};

// The check for passwords from the file, standard input and the terminal: none and empty both end
// as a usage error.
QString usable(const Context& context, std::optional<QString> password) {
    if (password && !password->isEmpty()) return *password;
    throw Failure{code::USAGE, context.text(u"cli_pw_empty")};
}

}  // namespace

ServerSettings server_for(const Request& request, const settings_file::Settings& config) {
    ServerSettings settings;
    // Host and port are taken as a pair from one source. When neither source gives an address, the
    // defaults of ServerSettings stay.
    if (request.host) {
        settings.host = *request.host;
        settings.port = request.port;
    } else if (config.is_true(u"remember")) {
        if (const auto remembered =
                server_address(remembered_login::remembered_server(config))) {
            settings.host = remembered->first;
            settings.port = remembered->second;
        }
    }
    settings.ca_file = request.ca_file;
    return settings;
}

Target target_for(const Context& context) {
    Target target;
    target.settings = server_for(context.request, context.config);
    target.server = remembered_login::server_of(target.settings);
    target.account = context.request.user;
    // Account and server are chosen separately: with a server on the command line but no user, the
    // remembered account is still used, on that server.
    if (target.account.isEmpty() && context.config.is_true(u"remember")) {
        target.account = context.config.string(u"email");
    }
    if (target.account.isEmpty()) throw Failure{code::NO_LOGIN, context.text(u"cli_no_login")};
    return target;
}

bool key_store_reachable() {
#ifdef __linux__
    // Either the bus address is set, or its socket lies in the runtime directory. This looks only
    // for these signs and opens no connection, so the key store itself may still fail.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
#else
    return true;
#endif
}

std::unique_ptr<CredentialStore> open_key_store() {
    if (!key_store_reachable()) return std::make_unique<NoStore>();
    return std::make_unique<KeychainStore>();
}

std::optional<QString> given_password(const Context& context) {
    const Request& request = context.request;
    // The file is looked at before standard input, and a file that cannot be used throws; it does
    // not fall through to another source. Its type and permissions are tested before it is read.
    if (!request.password_file.isEmpty()) {
        if (const std::optional<PasswordFileProblem> problem =
                password_file_problem(request.password_file)) {
            throw Failure{code::USAGE, context.text(problem->key, problem->values)};
        }
        std::optional<QString> password = read_password_file(request.password_file);
        if (!password) {
            throw Failure{code::USAGE,
                          context.text(u"cli_pw_file_unreadable", {{u"f", request.password_file}})};
        }
        return usable(context, password);
    }
    if (request.password_stdin) return usable(context, read_stdin_line());
    return std::nullopt;
}

QString password_for(const Context& context, const Target& target) {
    if (std::optional<QString> given = given_password(context)) return *given;
    // Kept for the error at the end: an unreachable store and one without an entry both give an
    // empty password, but the user needs a different text for each.
    const bool reachable = key_store_reachable();
    const std::unique_ptr<CredentialStore> store = open_key_store();
    const QString remembered = remembered_login::remembered_password(context.config, *store,
                                                                     target.account, target.server);
    if (!remembered.isEmpty()) return remembered;
    // Only an interactive run may ask; a script or timer gets a Failure and does not wait for an
    // answer.
    if (context.interactive) {
        return usable(context,
                      ask_password(context.text(u"cli_pw_prompt", {{u"a", target.account}})));
    }
    if (!reachable) throw Failure{code::NO_LOGIN, context.text(u"cli_no_keystore")};
    throw Failure{code::NO_LOGIN, context.text(u"cli_no_password",
                                              {{u"a", target.account}, {u"s", target.server}})};
}

std::unique_ptr<Connection> sign_in(Context& context, const Target& target,
                                    const QString& password) {
    // The server has to be set before the connection opens.
    imap_service::set_server_settings(target.settings);
    imap_service::set_fast_moves(context.request.fast_moves);
    // Written before open, so the report names the account and server even when the sign-in fails.
    context.report.insert(QStringLiteral("account"), target.account);
    context.report.insert(QStringLiteral("server"), target.server);
    auto connection = std::make_unique<Connection>(target.account, password);
    connection->open(context.lang);
    return connection;
}

}  // namespace cli
