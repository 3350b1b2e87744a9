#pragma once

#include <QString>

#include "cli/context.h"

namespace cli {

// Before a change: with --yes nothing is asked; on a terminal the question is asked once and
// only a yes of the language goes on; without a terminal to ask on, the change is refused
// (Failure, usage) rather than made unasked. A Ctrl+C while it is open ends the program.
bool confirmed(Context& context, const QString& question, qsizetype count, const QString& place);
// The same for a change that is not of messages: refusal says what --yes would do.
bool confirmed(Context& context, const QString& question, const QString& refusal);

}  // namespace cli
