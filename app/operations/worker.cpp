/*
 * Runs functions on detached threads and counts the ones still at work. A Sequence starts a thread
 * only when none is draining its queue, and that thread takes jobs from the front until none is
 * left. The draining flag changes only under the queue's mutex, so a job added at the last moment
 * is not left behind.
 */
#include "app/operations/worker.h"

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

void Sequence::run(std::function<void()> job) {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    if (queue_->draining) return;
    queue_->draining = true;
    start([queue = queue_] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->jobs.empty()) {
                    queue->draining = false;
                    return;
                }
                next = std::move(queue->jobs.front());
                queue->jobs.pop_front();
            }
            // Called without the lock, so a job may add another to the same sequence.
            next();
        }
    });
}

std::mutex& handover_mutex() {
    static std::mutex mutex;
    return mutex;
}

int active_count() {
    return running.load();
}

}  // namespace worker
