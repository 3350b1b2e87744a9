#pragma once

#include <functional>

#include "app/stop_control.h"

// Runs body on a worker that holds the session lock, for an operation without a Stop button:
// the stop flag, the Stop button, the progress bar and the status line are left as they are
// when it starts. A failure shows the error line in the status line of role, unless
// show_failure (asked on the UI thread, when the line would be shown) says the operation is no
// longer wanted.
void run_locked(ScreenHost& host, OperationRole role, std::function<void(Operation&)> body,
                std::function<bool()> show_failure = {});
