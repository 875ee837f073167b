#include "platform/mapped_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace zv::platform {

namespace {

std::uint64_t page_size() {
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Whole pages touching [from, to), clipped to the mapping; false when empty.
bool page_span(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from, std::uint64_t to,
               std::uint64_t& a, std::uint64_t& b) {
  if (!base || map_len == 0) return false;
  if (to > map_len) to = map_len;
  if (from >= to) return false;
  const std::uint64_t page = page_size();
  a = from & ~(page - 1);
  // The mapping covers its last page whole, so rounding up stays inside it.
  b = (to + page - 1) & ~(page - 1);
  return true;
}

// A read fault maps more than its page: the cached pages of the aligned
// 64 KiB window of the address space around it (the kernel's fault-around),
// or the whole large folio it falls in (up to 2 MiB, aligned in the file).
// A scan that reads on past a release maps part of what it released again,
// which a next release from there would leave in; so each release reaches
// out to whole folios and windows, within the mapping.
constexpr std::uint64_t kFaultAroundBytes = 64 * 1024;
constexpr std::uint64_t kLargestFolioBytes = 2 * 1024 * 1024;

}  // namespace

void release_mapped_pages(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from,
                          std::uint64_t to) {
  std::uint64_t a = 0, b = 0;
  if (!page_span(base, map_len, from, to, a, b)) return;
  const std::uint64_t map_end = (map_len + page_size() - 1) & ~(page_size() - 1);
  const std::uint64_t f = kLargestFolioBytes;
  a &= ~(f - 1);
  b = std::min(map_end, (b + f - 1) & ~(f - 1));
  const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(base));
  const std::uint64_t w = kFaultAroundBytes;
  a = std::max(at, (at + a) & ~(w - 1)) - at;
  b = std::min(map_end, ((at + b + w - 1) & ~(w - 1)) - at);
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
