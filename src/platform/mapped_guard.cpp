#include "platform/mapped_guard.hpp"

#include <atomic>
#include <csignal>
#include <mutex>

namespace zv::detail {

namespace {

// Initial-exec so that the signal handler reads it without allocating.
__attribute__((tls_model("initial-exec"))) thread_local MappedReadFrame* t_frame = nullptr;

struct sigaction g_previous {};
std::atomic<bool> g_installed{false};
std::mutex g_install_mutex;

void on_sigbus(int sig, siginfo_t* info, void* ctx) {
  if (MappedReadFrame* f = t_frame) siglongjmp(f->env, 1);
  // Not a guarded read: behave as if we were not here.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) {
      g_previous.sa_sigaction(sig, info, ctx);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
             g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(sig);
    return;
  }
  // Default action: returning re-runs the faulting load, which now dies.
  std::signal(SIGBUS, SIG_DFL);
}

}  // namespace

MappedReadFrame* current_mapped_read_frame() noexcept { return t_frame; }
void set_current_mapped_read_frame(MappedReadFrame* f) noexcept { t_frame = f; }

void install_mapped_read_handler() noexcept {
  if (g_installed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(g_install_mutex);
  if (g_installed.load(std::memory_order_relaxed)) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(SIGBUS, &sa, &g_previous);
  g_installed.store(true, std::memory_order_release);
}

}  // namespace zv::detail
