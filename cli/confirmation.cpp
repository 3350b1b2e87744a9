/*
 * Settles whether a change may go ahead; the overload with a count only builds the refusal text
 * and hands over to the other.
 */
#include "cli/confirmation.h"

#include <cstdio>

#include "cli/failure.h"
#include "cli/mailbox.h"
#include "cli/password_input.h"
#include "cli/progress_output.h"
#include "cli/stop_signals.h"

namespace cli {

bool confirmed(Context& context, const QString& question, qsizetype count, const QString& place) {
    return confirmed(context, question,
                     context.text(u"cli_yes_needed", {{u"n", count}, {u"f", place}}));
}

bool confirmed(Context& context, const QString& question, const QString& refusal) {
    if (context.request.yes) return true;
    if (!context.interactive) throw Failure{code::USAGE, refusal};
    context.progress.finish();
    std::fputs(question.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    signals_quit(context);
    const std::optional<QString> answer = read_stdin_line();
    const QStringList yes = context.text(u"cli_yes_answers").split(u',');
    // The typed line is trimmed and lower-cased, the catalogue's entries are not, so an entry
    // matches only if it is lower-case without spaces around it. End of input counts as no.
    return answer && yes.contains(answer->trimmed().toLower());
}

}  // namespace cli
