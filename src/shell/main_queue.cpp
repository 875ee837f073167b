#include "shell/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace zv::shell {
namespace {

std::mutex g_mu;
std::deque<std::function<void()>> g_queue;
bool g_scheduled = false;

gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(g_mu);
    batch.swap(g_queue);
    g_scheduled = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  std::lock_guard lk(g_mu);
  g_queue.push_back(std::move(fn));
  if (!g_scheduled) {
    g_scheduled = true;
    // An idle source, not g_main_context_invoke: on the main thread that would
    // run fn at once, ahead of work posted earlier.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace zv::shell
