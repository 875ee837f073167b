/*
 * Scans the /dev/dri listing and stops at the first matching name; a failed listing counts as
 * none.
 */
#include "platform/render_node.hpp"

#include <string_view>

#include "platform/dir_list.hpp"

namespace zv::platform {

bool has_gpu_render_node() {
  bool found = false;
  (void)list_dir("/dev/dri", [&](std::string_view name) {
    found = name.starts_with("renderD");
    return !found;
  });
  return found;
}

}  // namespace zv::platform
