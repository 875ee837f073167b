#pragma once
// Whether the machine has a GPU render node (/dev/dri/renderD*).
namespace zv::platform {

bool has_gpu_render_node();

}  // namespace zv::platform
