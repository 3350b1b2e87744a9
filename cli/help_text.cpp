/*
 * Builds the help texts from the command and option declarations and returns them for the caller
 * to print. Both functions gather pairs of a left and a right text, and rows sets them in two
 * columns; the prose comes from the translation catalogue in the given language.
 */
#include "cli/help_text.h"

#include "text/translations.h"

namespace cli {

namespace {

using translations::t;

// Measures the widest left text first, then pads the others to it. With "-h, --help" (10) and "-V,
// --version" (13) the first gets 3 more spaces, and both descriptions start after 2 + 13 + 2
// characters. Each call measures only its own entries.
QString rows(const QList<std::pair<QString, QString>>& entries) {
    qsizetype width = 0;
    for (const auto& [left, right] : entries) width = std::max(width, left.size());
    QString text;
    for (const auto& [left, right] : entries) {
        text += QStringLiteral("  ") + left.leftJustified(width) + QStringLiteral("  ") + right +
                u'\n';
    }
    return text;
}

}  // namespace

QString program_help(QStringView lang) {
    QList<std::pair<QString, QString>> commands;
    for (const CommandSpec& command : COMMANDS()) {
        // Without arguments the joining space would be left at the end and count towards the
        // column width, so it is trimmed.
        commands.append({(command.name + u' ' + command.arguments).trimmed(),
                         t(lang, summary_key(command))});
    }
    commands.append({QStringLiteral("help COMMAND"), t(lang, u"cli_cmd_help")});
    return t(lang, u"cli_usage_line") + QStringLiteral("\n\n") + t(lang, u"cli_about") +
           QStringLiteral("\n\n") + t(lang, u"cli_help_commands") + u'\n' + rows(commands) +
           u'\n' +
           rows({{QStringLiteral("-h, --help"), t(lang, u"cli_opt_help")},
                 {QStringLiteral("-V, --version"), t(lang, u"cli_opt_version")}}) +
           u'\n' + t(lang, u"cli_help_more") + u'\n';
}

QString command_help(QStringView lang, const CommandSpec& command) {
    QList<std::pair<QString, QString>> options;
    for (const QString& name : command.options) {
        // Names in a command's options must be declared options, as the result is used at once.
        const OptionSpec* option = option_named(name);
        options.append({(QStringLiteral("--") + option->name + u' ' + option->value).trimmed(),
                        t(lang, help_key(*option))});
    }
    options.append({QStringLiteral("-h, --help"), t(lang, u"cli_opt_help")});
    // simplified() folds the double space that empty arguments leave before [OPTIONS].
    const QString usage = (QStringLiteral("postrake-cli ") + command.name + u' ' +
                           command.arguments + QStringLiteral(" [OPTIONS]"))
                              .simplified();
    QString text = t(lang, u"cli_usage_of", {{u"u", usage}}) + QStringLiteral("\n\n") +
                   t(lang, summary_key(command)) + QStringLiteral("\n\n") +
                   t(lang, u"cli_help_options") + u'\n' + rows(options);
    // A command whose outcomes the program's exit codes do not tell alone says how it uses them.
    if (command.name == u"unsubscribe") text += u'\n' + t(lang, u"cli_note_unsubscribe") + u'\n';
    return text;
}

}  // namespace cli
