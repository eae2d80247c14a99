// A fixed number of threads that run jobs in the order they were given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace app {

class WorkerPool {
  public:
    // The threads start with the first job. They are detached and never end:
    // the program ends with _Exit, so a pool must never be destroyed.
    explicit WorkerPool(int workers) : workers_(workers) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // May be called from any thread. A job must not throw.
    void submit(std::function<void()> job);

    int workers() const { return workers_; }

  private:
    void run();

    const int workers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool started_ = false;
};

}  // namespace app
