#pragma once

// What postrake-cli tells a script through its exit status; the man page and the README list
// the same table.
namespace cli::code {

inline constexpr int DONE = 0;      // done, also when nothing matched
inline constexpr int FAILED = 1;    // the server refused the work, or the connection was lost
inline constexpr int USAGE = 2;     // the command line was wrong
inline constexpr int STOPPED = 3;   // stopped, or only part of the work was confirmed
inline constexpr int NO_LOGIN = 4;  // the sign-in was refused, or there is no login to use

}  // namespace cli::code
