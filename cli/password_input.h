#pragma once

#include <QString>
#include <optional>

#include "text/translations.h"

// The app password comes from a file only its owner can open, from one line of standard input,
// or from the terminal with echo off; never from an argument or the environment, where other
// users' ps and /proc would show it.
namespace cli {

// Why a password file may not be used, as a catalogue key and its values; none when it may.
struct PasswordFileProblem {
    QString key;
    translations::NamedValues values;
};
// A regular file that no one but its owner can read or write (no group or other permission).
std::optional<PasswordFileProblem> password_file_problem(const QString& path);

// The first line of the file, without its line end; none when it cannot be read.
std::optional<QString> read_password_file(const QString& path);
// One line of standard input, without its line end; none at the end of input.
std::optional<QString> read_stdin_line();
// Asks on the terminal with echo off; none when there is no terminal to ask on.
std::optional<QString> ask_password(const QString& prompt);
// Puts the terminal's echo back if a question left it off: for a stop in the middle of one.
void restore_terminal();

}  // namespace cli
