#pragma once

#include <memory>

#include "cli/connection.h"
#include "cli/context.h"
#include "cli/login_source.h"
#include "jobs/job_run.h"

namespace cli {

// A command's signed-in session and the run its jobs go through.
struct Mailbox {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<jobs::Run> run;
    Mailbox() = default;
    Mailbox(Mailbox&&) = default;
    // Says goodbye to the server when the session is still open.
    ~Mailbox();
};

// Signs in as the request or the remembered login says. From here on a Ctrl+C stops the work
// (see work_stops) rather than ending the program.
Mailbox open_mailbox(Context& context);
// The same for target with the password already read.
Mailbox open_mailbox(Context& context, const Target& target, const QString& password);
// From now on the first Ctrl+C stops the work between two chunks, a second cuts the connection.
void work_stops(Context& context, Connection& connection);
// From now on a Ctrl+C ends the program at once: a question is open and nothing is under way.
void signals_quit(Context& context);
// Whether the work was stopped.
bool stopped(const Context& context);

}  // namespace cli
