#include "platform/allocator.hpp"

#include <malloc.h>

namespace zv::platform {

void settle_allocator() {
  // Setting either value also stops the allocator moving them itself.
  constexpr int kOwnPagesFrom = 256 * 1024;
  (void)::mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  (void)::mallopt(M_TRIM_THRESHOLD, kOwnPagesFrom);
}

}  // namespace zv::platform
