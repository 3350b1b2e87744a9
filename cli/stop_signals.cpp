/*
 * Turns signals into calls of whichever callback fits the current phase. The main code sets the
 * phase and callbacks under the mutex; the watching thread picks one under the same mutex and runs
 * it.
 */
#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace cli {

namespace {

// SIGUSR1 ends the watching thread at the program's end.
sigset_t watched() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

void StopSignals::block() {
    const sigset_t set = watched();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The thread starts here and uses the other members at once, so thread_ must stay the last one
// declared.
StopSignals::StopSignals() : thread_([this] { watch(); }) {}

StopSignals::~StopSignals() {
    // Set before the signal is sent, since a SIGUSR1 that finds it false is ignored and join would
    // wait forever.
    ending_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
}

void StopSignals::before_work(std::function<void()> quit) {
    std::lock_guard lock(mutex_);
    working_ = false;
    quit_ = std::move(quit);
}

void StopSignals::during_work(std::function<void()> stopping, std::function<void()> cut) {
    std::lock_guard lock(mutex_);
    working_ = true;
    stopping_ = std::move(stopping);
    cut_ = std::move(cut);
}

void StopSignals::watch() {
    const sigset_t set = watched();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            if (ending_.load()) return;
            continue;
        }
        std::function<void()> act;
        {
            std::lock_guard lock(mutex_);
            if (!working_) {
                act = quit_;
            } else if (++signals_ == 1) {
                stopped_.store(true);
                act = stopping_;
            } else {
                act = cut_;
            }
        }
        // Called after the lock is released, so a callback may itself change the phase without a
        // deadlock.
        if (act) act();
    }
}

}  // namespace cli
