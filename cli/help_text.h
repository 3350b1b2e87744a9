#pragma once

#include <QString>

#include "cli/command_line.h"

namespace cli {

// The program's help (its commands) and a command's (its options), from the declarations.
QString program_help(QStringView lang);
QString command_help(QStringView lang, const CommandSpec& command);

}  // namespace cli
