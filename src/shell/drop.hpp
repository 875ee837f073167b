#pragma once
// Files dropped from other programs become the page's drag events
// ("zorvane://drag-drop": enter, over, leave, drop with paths and position);
// drags inside the page stay WebKit's.
#include <glib.h>
#include <webkit2/webkit2.h>

namespace zv::shell {

struct ShellCore;

// Per window: where an external drag stands.
struct DropState {
  DropState() = default;
  DropState(const DropState&) = delete;
  DropState& operator=(const DropState&) = delete;
  ~DropState() {
    if (leave_source) g_source_remove(leave_source);
  }
  bool inside = false;
  bool pending = false;
  guint leave_source = 0;
  double x = 0, y = 0;
};

void connect_file_drops(ShellCore& core, WebKitWebView* view);

}  // namespace zv::shell
