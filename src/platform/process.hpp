#pragma once
// Ending the process.
namespace zv::platform {

// Flushes standard output and error and ends the process with code, without
// running static destructors (worker threads may still be using them).
[[noreturn]] void exit_now(int code);

}  // namespace zv::platform
