#pragma once
// The pending-open inbox and routing: which editor window gets each open item,
// items waiting for a page that is ready, and further editor windows
// ("window-N", optionally restoring one stored window of the session).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/app_handle.hpp"
#include "open_item.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct AppState;
struct OpenFilesInbox;
struct ManagedState;

inline constexpr const char* kNotAWebviewWindow = "current webview is not a WebviewWindow";
inline constexpr const char* kOpenFilesEvent = "open-files";

// Marks the calling window ready and hands it everything pending, oldest
// first. Fails (touching nothing) when the caller is not an editor window.
Result<Json> take_pending_open_files(OpenFilesInbox& inbox, const std::string& caller_label);
// The label leaves the ready set; pending items stay.
void forget_ready_window(OpenFilesInbox& inbox, const std::string& label);

// One routing decision: the windows that get items, in delivery order (the
// target, when it gets any, last). Exposed for tests; route_open_items acts on it.
struct Delivery {
  std::string label;
  std::vector<OpenItem> items;
};
struct RoutingPlan {
  std::vector<Delivery> deliveries;
  bool queued = false;  // no ready window: the items went to pending_items
};
using TabPathSnapshot = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Under the inbox lock: groups the items or, with no ready window, queues them.
RoutingPlan plan_open_items(OpenFilesInbox& inbox, const std::string& focused,
                            const TabPathSnapshot& snapshot, std::vector<OpenItem> items);
// The stored tab paths per window, from the last reports.
TabPathSnapshot take_tab_path_snapshot(AppState& state);

// Sends each item to the window whose tabs hold its file, else to the focused
// (or main, or first) ready window; with no ready window the items wait, and a
// window is opened for them only when the event loop runs and no window exists.
void route_open_items(AppHandle& app, AppState& state, OpenFilesInbox& inbox, std::vector<OpenItem> items);

// A second launch's arguments: no paths opens an empty window, else routing.
void handle_second_instance(AppHandle& app, ManagedState& ms, const std::vector<std::string>& argv,
                            const std::string& cwd);

// "index.html" or "index.html?restoreWindow=N".
std::string editor_page_address(std::optional<std::uint64_t> restore_index);
// Opens "window-N" (N from next_window_number, skipping labels in use); the
// shell's error text when it cannot create the window.
Result<std::string> open_editor_window(AppHandle& app, AppState& state,
                                       std::optional<std::uint64_t> restore_index);
// Command body: the label as a JSON string.
Result<Json> open_new_window(AppHandle& app, AppState& state, std::optional<std::uint64_t> restore_index);

}  // namespace zv
