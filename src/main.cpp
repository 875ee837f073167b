// The process entry: everything happens in run (lib.cpp).
#include "platform/allocator.hpp"
#include "platform/startup_trace.hpp"

namespace zv {
[[noreturn]] void run(int argc, char** argv);
}

namespace {
[[noreturn]] void program_entry(int argc, char** argv) { zv::run(argc, argv); }
}  // namespace

int main(int argc, char** argv) {
  zv::startup_trace::begin();
  zv::platform::settle_allocator();
  program_entry(argc, argv);
}
