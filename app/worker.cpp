#include "app/worker.h"

#include <atomic>
#include <thread>

namespace worker {

namespace {

std::atomic<int> running{0};

}  // namespace

void start(std::function<void()> fn) {
    running.fetch_add(1);
    std::thread([fn = std::move(fn)]() mutable {
        {
            // Whatever the function holds (a session, say) is released before the count drops.
            const std::function<void()> body = std::move(fn);
            body();
        }
        running.fetch_sub(1);
    }).detach();
}

std::mutex& handover_mutex() {
    static std::mutex mutex;
    return mutex;
}

int active_count() {
    return running.load();
}

}  // namespace worker
