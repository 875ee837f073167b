/*
 * Runs a callable on a pthread with a requested stack size and blocks until it ends.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace zv::platform {
namespace {

void* run_fn(void* p) {
  (*static_cast<const std::function<void()>*>(p))();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return make_error(std::strerror(e));
  pthread_t th;
  int e = pthread_attr_setstacksize(&attr, stack_bytes);
  // fn is passed by address, not copied; the join below keeps this call from returning while the
  // thread still uses it.
  if (e == 0) e = pthread_create(&th, &attr, run_fn, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (e != 0) return make_error(std::strerror(e));
  pthread_join(th, nullptr);
  return {};
}

}  // namespace zv::platform
