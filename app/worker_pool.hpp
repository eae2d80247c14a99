// A fixed number of threads that run jobs in the order they were given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace app {

class WorkerPool {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_IDLE_AFTER = std::chrono::seconds(1);

    // The threads start with the first job. They are detached and never end:
    // the program ends with _Exit, so a pool must never be destroyed.
    // A worker that has found no job for `idle_after` runs `when_idle` on its
    // own thread once, then waits on.
    explicit WorkerPool(int workers, std::function<void()> when_idle = {},
                        std::chrono::milliseconds idle_after = DEFAULT_IDLE_AFTER)
        : workers_(workers), when_idle_(std::move(when_idle)), idle_after_(idle_after) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // May be called from any thread. A job must not throw.
    void submit(std::function<void()> job);

    int workers() const { return workers_; }

  private:
    void run();

    const int workers_;
    const std::function<void()> when_idle_;
    const std::chrono::milliseconds idle_after_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool started_ = false;
};

}  // namespace app
