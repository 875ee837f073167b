#include "util/task_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zv {

TaskPool::TaskPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskPool::push(std::unique_ptr<Task> t) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    queue_.push_back(std::move(t));
  }
  cv_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::unique_ptr<Task> t;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      t = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      t->run();
    } catch (const std::exception& e) {
      // A task answers its own call; an escaped exception must not end the process.
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }
}

TaskPool& async_pool() {
  // Searches and saves block on I/O, so keep a few workers even on small machines.
  static TaskPool* pool = [] {
    unsigned n = std::thread::hardware_concurrency();
    return new TaskPool(std::clamp<unsigned>(n, 4, 16));
  }();
  return *pool;
}

}  // namespace zv
