#pragma once
// Helper threads for one search call: the caller prepares jobs in order (at
// most `ahead` beyond the one it is waiting for), helpers run them in any
// order, and the caller takes the results back in order. Memory stays bounded
// by the ring of slots; nothing outlives the call.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zv::search_detail {

template <class Slot>
class OrderedWorkers {
 public:
  OrderedWorkers(std::size_t threads, std::size_t ahead, std::function<void(Slot&)> work)
      : slots_(ahead), done_(ahead, false), work_(std::move(work)) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~OrderedWorkers() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  std::size_t ahead() const { return slots_.size(); }
  // Job k's slot, to fill in before publish(k). k must be below taken + ahead.
  Slot& prepare(std::size_t k) { return slots_[k % slots_.size()]; }
  void publish(std::size_t k) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_[k % slots_.size()] = false;
      published_ = k + 1;
    }
    cv_work_.notify_one();
  }
  // Waits for job k; its slot stays the caller's until the next prepare of it.
  Slot& wait(std::size_t k) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_done_.wait(lock, [&] { return done_[k % slots_.size()]; });
    return slots_[k % slots_.size()];
  }

 private:
  void run() {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_work_.wait(lock, [&] { return stop_ || claimed_ < published_; });
        if (stop_) return;
        k = claimed_++;
      }
      work_(slots_[k % slots_.size()]);
      {
        std::lock_guard<std::mutex> lock(mu_);
        done_[k % slots_.size()] = true;
      }
      cv_done_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  std::vector<bool> done_;
  std::function<void(Slot&)> work_;
  std::mutex mu_;
  std::condition_variable cv_work_, cv_done_;
  std::size_t published_ = 0, claimed_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Helpers for a search: one per processor beyond the caller's, at most 8.
inline std::size_t search_helper_count() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n <= 1) return 0;
  return n - 1 < 8 ? n - 1 : 8;
}

}  // namespace zv::search_detail
