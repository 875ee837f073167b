#include "platform/mapped_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace zv::platform {

namespace {

// Whole pages touching [from, to), clipped to the mapping; false when empty.
bool page_span(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from, std::uint64_t to,
               std::uint64_t& a, std::uint64_t& b) {
  if (!base || map_len == 0) return false;
  if (to > map_len) to = map_len;
  if (from >= to) return false;
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  a = from & ~(page - 1);
  // The mapping covers its last page whole, so rounding up stays inside it.
  b = (to + page - 1) & ~(page - 1);
  return true;
}

}  // namespace

void release_mapped_pages(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from,
                          std::uint64_t to) {
  std::uint64_t a = 0, b = 0;
  if (!page_span(base, map_len, from, to, a, b)) return;
  (void)::madvise(const_cast<std::uint8_t*>(base) + a, b - a, MADV_DONTNEED);
}

bool populate_mapped_pages(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from,
                           std::uint64_t to) {
  std::uint64_t a = 0, b = 0;
  if (!page_span(base, map_len, from, to, a, b)) return true;
#ifdef MADV_POPULATE_READ
  // A file cut short meanwhile fails here; the reader's own guard reports it.
  return ::madvise(const_cast<std::uint8_t*>(base) + a, b - a, MADV_POPULATE_READ) == 0;
#else
  return false;
#endif
}

}  // namespace zv::platform
