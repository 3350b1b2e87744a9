#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "app/screen_host.h"

namespace worker {

// Runs fn on a new detached thread. Nothing ever joins it: closing the window ends the process
// with whatever still runs.
void start(std::function<void()> fn);

// Runs jobs one after another on worker threads, in the order given: for writes whose order
// matters (the settings file, the credential store), kept off the UI thread.
class Sequence {
public:
    void run(std::function<void()> job);

private:
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool draining = false;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// Workers started and not yet finished. Tests wait for 0 before they tear a window down.
int active_count();

// Queues fn to the UI thread, where it runs with the window if the window still exists. The
// function must look up its widgets through App when it runs: a language switch may have
// replaced every widget since the worker started.
// Qt hands a posted call to the UI thread through its own futex-based locks, which
// ThreadSanitizer cannot see; taking this mutex on both sides of the handover makes the
// ordering visible to it. It is held only around the queueing and is never contended for long.
std::mutex& handover_mutex();

// Runs fn(*resolve()) on the UI thread unless resolve() then gives null.
template <typename Resolve, typename Fn>
void post_resolved(Resolve resolve, Fn&& fn) {
    std::lock_guard handover(handover_mutex());
    QMetaObject::invokeMethod(
        qApp,
        [resolve = std::move(resolve), fn = std::forward<Fn>(fn)]() mutable {
            { std::lock_guard handover(handover_mutex()); }
            if (auto* target = resolve()) fn(*target);
        },
        Qt::QueuedConnection);
}

template <typename T, typename Fn>
void post(QPointer<T> target, Fn&& fn) {
    post_resolved([target = std::move(target)] { return target.data(); }, std::forward<Fn>(fn));
}

// A screen's update: fn gets the host, if the window still exists.
template <typename Fn>
void post(const HostRef& host, Fn&& fn) {
    post_resolved([host] { return host.get(); }, std::forward<Fn>(fn));
}

}  // namespace worker
