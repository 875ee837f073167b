#pragma once
// Worker threads for the asynchronous commands. Tasks are move-only callables,
// run in the order posted but several at once; nothing awaits or counts them.
// A task answers its own caller (the reply handle posts to the main loop).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zv {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  // Runs the tasks already posted, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  template <class F>
  void post(F&& fn) {
    struct Holder final : Task {
      explicit Holder(std::decay_t<F> f) : f_(std::move(f)) {}
      void run() override { f_(); }
      std::decay_t<F> f_;
    };
    push(std::make_unique<Holder>(std::forward<F>(fn)));
  }

  std::size_t thread_count() const { return workers_.size(); }

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  void push(std::unique_ptr<Task> t);
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Task>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The process-wide pool, made on first use and never destroyed: the process
// ends from inside the event loop while tasks may still be waiting on I/O.
TaskPool& async_pool();

}  // namespace zv
