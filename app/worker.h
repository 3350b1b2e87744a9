#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <utility>

class App;

namespace worker {

// Runs fn on a new detached thread. Nothing ever joins it: closing the window ends the process
// with whatever still runs.
void start(std::function<void()> fn);

// Workers started and not yet finished. Tests wait for 0 before they tear a window down.
int active_count();

// Queues fn to the UI thread, where it runs with the window if the window still exists. The
// function must look up its widgets through App when it runs: a language switch may have
// replaced every widget since the worker started.
template <typename Fn>
void post(QPointer<App> app, Fn&& fn) {
    QMetaObject::invokeMethod(
        qApp,
        [app = std::move(app), fn = std::forward<Fn>(fn)]() mutable {
            if (app) fn(*app);
        },
        Qt::QueuedConnection);
}

}  // namespace worker
