#pragma once
// Reading mapped memory without dying of it.
//
// A document's bytes are a read-only mapping of the file. Another program may
// truncate that file while it is mapped (log rotation does); touching a mapped
// page past the new end raises SIGBUS, whose default action would kill the
// editor with every unsaved edit. Every read of mapped memory (paging,
// indexing, seeking, search, the save's copy) therefore runs inside
// guard_mapped_reads, which turns such a fault into an error the command
// reports, and the process lives.
//
//   auto r = guard_mapped_reads([&] { count = count_breaks(map, from, to); });
//   if (!r) return r.take_error();
//
// Rules for the callable: it may read mapped memory and write to objects that
// live outside it (caller's locals, containers it appends to). On a fault the
// stack between the fault and the guard is abandoned without unwinding: no
// lock may be taken inside, and temporaries made inside (a decoded string
// being built) leak once, which is the price of a file cut from under us.
// Containers outside stay valid (a fault happens on a load from the mapping,
// never inside their code). Guards nest; each thread has its own. Faults
// outside any guard keep their default action.
#include <csetjmp>
#include <utility>

#include "util/result.hpp"

namespace zv {

// The error text of a vanished mapped page.
inline constexpr const char* kMappedFileTruncated =
    "the file was truncated by another program while it was being read";

namespace detail {
struct MappedReadFrame {
  sigjmp_buf env;
  MappedReadFrame* prev = nullptr;
};
MappedReadFrame* current_mapped_read_frame() noexcept;
void set_current_mapped_read_frame(MappedReadFrame* f) noexcept;
// Installs the process's SIGBUS handler once; later calls cost one atomic load.
void install_mapped_read_handler() noexcept;
}  // namespace detail

template <class F>
[[gnu::noinline]] Result<void> guard_mapped_reads(F&& f) {
  detail::install_mapped_read_handler();
  detail::MappedReadFrame frame;
  frame.prev = detail::current_mapped_read_frame();
  if (sigsetjmp(frame.env, 1) != 0) {
    detail::set_current_mapped_read_frame(frame.prev);
    return make_error(kMappedFileTruncated);
  }
  detail::set_current_mapped_read_frame(&frame);
  try {
    std::forward<F>(f)();
  } catch (...) {
    detail::set_current_mapped_read_frame(frame.prev);
    throw;
  }
  detail::set_current_mapped_read_frame(frame.prev);
  return {};
}

}  // namespace zv
