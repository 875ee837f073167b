#pragma once
// Work for the GTK main thread, posted from any thread and run in the order it
// was posted (one idle source drains the whole queue).
#include <functional>

namespace zv::shell {

void post_to_main(std::function<void()> fn);

}  // namespace zv::shell
