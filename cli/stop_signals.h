#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Ctrl+C as the window's Stop. SIGINT and SIGTERM are blocked in every thread and taken by one
// thread of their own with sigwait, so what a signal does runs as ordinary code, never inside
// a signal handler: the first sets the stop flag that the work asks between chunks, a second
// cuts the connection at once.
namespace cli {

class StopSignals {
public:
    // Blocks the signals in the calling thread and in every thread it starts afterwards: call it
    // first in main, before any thread exists.
    static void block();

    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Until work starts, a signal ends the program at once through this (a question is open,
    // nothing was sent); from then on the first one stops and a second calls cut.
    void before_work(std::function<void()> quit);
    void during_work(std::function<void()> stopping, std::function<void()> cut);

    bool stopped() const { return stopped_.load(); }

private:
    void watch();

    std::atomic<bool> stopped_{false};
    std::atomic<bool> ending_{false};
    std::mutex mutex_;
    bool working_ = false;
    int signals_ = 0;
    std::function<void()> quit_;
    std::function<void()> stopping_;
    std::function<void()> cut_;
    std::thread thread_;
};

}  // namespace cli
