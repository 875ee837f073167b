#include "platform/mapped_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace zv::platform {

void release_mapped_pages(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from,
                          std::uint64_t to) {
  if (!base || map_len == 0) return;
  if (to > map_len) to = map_len;
  if (from >= to) return;
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t a = from & ~(page - 1);
  const std::uint64_t b = (to + page - 1) & ~(page - 1);
  // The mapping covers its last page whole, so rounding up stays inside it.
  (void)::madvise(const_cast<std::uint8_t*>(base) + a, b - a, MADV_DONTNEED);
}

}  // namespace zv::platform
