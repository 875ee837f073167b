/*
 * Collects named timings in one heap record that exists only when the environment setting is
 * present. begin publishes the record through an atomic pointer; the other calls load that pointer
 * first and do nothing, or return a zero value, while it is null. Steps are appended under the
 * record's mutex, which finish also holds while it writes them out.
 */
#include "platform/startup_trace.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace zv::startup_trace {
namespace {

using Steady = std::chrono::steady_clock;

struct Trace {
  std::mutex mu;
  std::string path;
  Steady::time_point t0;
  double epoch_at_t0_ms = 0;
  std::vector<std::pair<std::string, double>> steps;
};

std::atomic<Trace*> g_trace{nullptr};

}  // namespace

void begin() {
  if (g_trace.load(std::memory_order_acquire)) return;
  const char* path = std::getenv("ZORVANE_STARTUP_TRACE");
  if (!path || !*path) return;
  auto* t = new Trace();  // lives as long as the process
  t->t0 = Steady::now();
  // Read right after the steady clock, so both mark the same moment: with 1000 ms here, an epoch
  // time of 1250 ms becomes 250.
  auto wall = std::chrono::system_clock::now();
  t->epoch_at_t0_ms = std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
  t->path = path;
  // Published last, so a thread that sees the pointer also sees the clocks and path filled in.
  g_trace.store(t, std::memory_order_release);
}

bool enabled() { return g_trace.load(std::memory_order_acquire) != nullptr; }

double now_ms() {
  Trace* t = g_trace.load(std::memory_order_acquire);
  if (!t) return 0;
  return std::chrono::duration<double, std::milli>(Steady::now() - t->t0).count();
}

double from_epoch_ms(double epoch_ms) {
  Trace* t = g_trace.load(std::memory_order_acquire);
  return t ? epoch_ms - t->epoch_at_t0_ms : 0;
}

void step_at(std::string_view name, double ms) {
  Trace* t = g_trace.load(std::memory_order_acquire);
  if (!t) return;
  std::lock_guard lk(t->mu);
  t->steps.emplace_back(std::string(name), ms);
}

void step(std::string_view name) {
  if (enabled()) step_at(name, now_ms());
}

void finish() {
  Trace* t = g_trace.load(std::memory_order_acquire);
  if (!t) return;
  std::lock_guard lk(t->mu);
  std::string tmp = t->path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  auto t0_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t->t0.time_since_epoch()).count();
  std::fprintf(f, "main_monotonic_ns %lld\n", static_cast<long long>(t0_ns));
  for (const auto& [name, ms] : t->steps) std::fprintf(f, "step %s %.3f\n", name.c_str(), ms);
  std::fprintf(f, "done\n");
  // A failed close can mean lost buffered output, so the rename is skipped then.
  if (std::fclose(f) == 0) std::rename(tmp.c_str(), t->path.c_str());
}

}  // namespace zv::startup_trace
