/*
 * Runs queued jobs on detached threads that share one deque under one mutex: submit appends a job
 * and wakes a worker, and run takes jobs from the front.
 */
#include "app/worker_pool.hpp"

#include <thread>

namespace app {

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!started_) {
            started_ = true;
            for (int i = 0; i < workers_; ++i)
                std::thread([this] { run(); }).detach();
        }
    }
    ready_.notify_one();
}

void WorkerPool::run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            const auto has_job = [this] { return !jobs_.empty(); };
            if (when_idle_ && !ready_.wait_for(lock, idle_after_, has_job)) {
                // The callback runs unlocked, so submit and the other workers are not held up. A
                // job queued meanwhile is not missed: the wait below checks the queue before
                // sleeping.
                lock.unlock();
                when_idle_();
                lock.lock();
            }
            ready_.wait(lock, has_job);
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace app
