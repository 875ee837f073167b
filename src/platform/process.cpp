/*
 * Flushes the C output streams, then leaves without running exit handlers.
 */
#include "platform/process.hpp"

#include <unistd.h>

#include <cstdio>

namespace zv::platform {

void exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace zv::platform
