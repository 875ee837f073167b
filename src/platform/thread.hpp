#pragma once
// A thread of a chosen stack size, run to its end.
#include <cstddef>
#include <functional>

#include "util/result.hpp"

namespace zv::platform {

// Runs fn on a new thread with stack_bytes of stack and waits for it; an
// error when the thread cannot be made (fn has not run then).
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace zv::platform
