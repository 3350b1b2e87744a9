#pragma once

#include <QString>

#include "cli/exit_codes.h"

namespace cli {

// What ends a command early: the text for the user (already in their language) and the exit
// code it ends the program with. Thrown by the steps, reported once by main.
struct Failure {
    int code = code::FAILED;
    QString text;
};

}  // namespace cli
