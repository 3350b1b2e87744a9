/*
 * Opens the signed-in session with its run and switches what a Ctrl+C does. Handlers and run share
 * context.stops: the signal is noted there, and the run asks it whether to stop.
 */
#include "cli/mailbox.h"

#include <cstdio>
#include <cstdlib>

#include "cli/exit_codes.h"
#include "cli/login_source.h"
#include "cli/password_input.h"
#include "cli/progress_output.h"
#include "cli/stop_signals.h"

namespace cli {

Mailbox::~Mailbox() {
    if (connection) connection->close();
}

void signals_quit(Context& context) {
    context.stops.before_work([] {
        // _Exit runs no destructors and flushes no streams, so the echo is put back and the output
        // flushed by hand first.
        restore_terminal();
        std::fputs("\n", stderr);
        std::fflush(nullptr);
        std::_Exit(code::STOPPED);
    });
}

void work_stops(Context& context, Connection& connection) {
    context.stops.during_work(
        [&context] { context.progress.note(context.text(u"cli_stopping")); },
        [&context, &connection] {
            context.progress.note(context.text(u"cli_cutting"));
            connection.cut();
        });
}

bool stopped(const Context& context) {
    return context.stops.stopped();
}

Mailbox open_mailbox(Context& context) {
    const Target target = target_for(context);
    return open_mailbox(context, target, password_for(context, target));
}

Mailbox open_mailbox(Context& context, const Target& target, const QString& password) {
    if (!context.request.quiet) {
        context.warn(context.text(u"cli_signing_in", {{u"a", target.account}, {u"s", target.server}}));
    }
    Mailbox mailbox;
    mailbox.connection = sign_in(context, target, password);
    // The handler keeps a reference to the Connection itself, which stays where it is when the
    // Mailbox owning it is moved out.
    work_stops(context, *mailbox.connection);
    mailbox.run = std::make_unique<jobs::Run>(mailbox.connection->run(
        [&stops = context.stops] { return stops.stopped(); }, context.progress,
        context.lang));
    return mailbox;
}

}  // namespace cli
