/*
 * Decides which editor window receives each item to open, and hands it over. route_open_items
 * copies the windows' tab paths, then plan_open_items groups or queues the items while it holds
 * the inbox lock. Grouped items go out as events after that lock is released; queued ones stay
 * until a page calls take_pending_open_files, which also makes its window eligible for later
 * events. The tab-state lock and the inbox lock are taken one after the other, not together.
 */
#include "open_files.hpp"

#include <algorithm>

#include "state.hpp"

namespace zv {

Result<Json> take_pending_open_files(OpenFilesInbox& inbox, const std::string& caller_label) {
  if (caller_label.empty()) return make_error(kNotAWebviewWindow);
  std::vector<OpenItem> taken;
  {
    // Marking the window ready and taking the list under one lock leaves no gap: plan_open_items
    // either queued an item before this, and it is taken here, or finds the window ready and plans
    // an event. The JSON is built after the lock is released.
    auto box = inbox.content.lock();
    box->ready_windows.insert(caller_label);
    taken.swap(box->pending_items);
  }
  return write_open_items(taken);
}

// Once the last label is gone, plan_open_items queues items again.
void forget_ready_window(OpenFilesInbox& inbox, const std::string& label) {
  auto box = inbox.content.lock();
  box->ready_windows.erase(label);
}

TabPathSnapshot take_tab_path_snapshot(AppState& state) {
  TabPathSnapshot snap;
  auto states = state.window_states.lock();
  snap.reserve(states->size());
  for (const auto& [label, ws] : *states) {
    std::vector<std::string> paths;
    for (const auto& tab : ws.tabs) {
      if (tab.path) paths.push_back(*tab.path);
    }
    snap.emplace_back(label, std::move(paths));
  }
  return snap;
}

namespace {

// A label that the snapshot does not list holds nothing, so the result is false.
bool window_holds(const TabPathSnapshot& snap, const std::string& label, const std::string& path) {
  for (const auto& [l, paths] : snap) {
    if (l != label) continue;
    for (const auto& p : paths) {
      if (same_file_path(p, path)) return true;
    }
  }
  return false;
}

}  // namespace

RoutingPlan plan_open_items(OpenFilesInbox& inbox, const std::string& focused,
                            const TabPathSnapshot& snapshot, std::vector<OpenItem> items) {
  RoutingPlan plan;
  auto box = inbox.content.lock();
  const auto& ready = box->ready_windows;
  if (ready.empty()) {
    for (auto& it : items) box->pending_items.push_back(std::move(it));
    plan.queued = true;
    return plan;
  }
  std::string target;
  // Focus alone is not enough: a window that has not asked for its items yet is passed over for a
  // ready one.
  if (!focused.empty() && ready.count(focused)) {
    target = focused;
  } else if (ready.count("main")) {
    target = "main";
  } else {
    target = *ready.begin();
  }
  std::vector<std::string> others;
  for (const auto& l : ready) {
    if (l != target) others.push_back(l);
  }

  std::vector<OpenItem> for_target;
  for (auto& it : items) {
    std::string to = target;
    bool by_path = it.kind == OpenItem::Kind::File || it.kind == OpenItem::Kind::NewFile;
    // The target is checked first, so it keeps a file that is open in several windows. With main
    // and window-1 ready and window-1 focused, a file open only in main goes to main, and one open
    // nowhere goes to window-1. Folders and missing paths skip this search.
    if (by_path && !window_holds(snapshot, target, it.path)) {
      for (const auto& o : others) {
        if (window_holds(snapshot, o, it.path)) {
          to = o;
          break;
        }
      }
    }
    if (to == target) {
      for_target.push_back(std::move(it));
      continue;
    }
    auto d = std::find_if(plan.deliveries.begin(), plan.deliveries.end(),
                          [&](const Delivery& x) { return x.label == to; });
    if (d == plan.deliveries.end()) {
      plan.deliveries.push_back(Delivery{to, {}});
      // push_back may move the storage, so the iterator is taken again.
      d = plan.deliveries.end() - 1;
    }
    d->items.push_back(std::move(it));
  }
  // The target comes last so that it ends with the focus.
  if (!for_target.empty()) plan.deliveries.push_back(Delivery{target, std::move(for_target)});
  return plan;
}

void route_open_items(AppHandle& app, AppState& state, OpenFilesInbox& inbox, std::vector<OpenItem> items) {
  if (items.empty()) return;
  std::string focused = app.focused_window();
  TabPathSnapshot snapshot = take_tab_path_snapshot(state);
  RoutingPlan plan = plan_open_items(inbox, focused, snapshot, std::move(items));
  if (plan.queued) {
    // Items wait for the next page that asks; open a window for them only when
    // nothing else could ever ask.
    if (inbox.app_ready.load() && app.window_labels().empty()) {
      (void)open_editor_window(app, state, std::nullopt);
    }
    return;
  }
  for (const auto& d : plan.deliveries) {
    if (app.has_window(d.label)) app.focus_window(d.label);
    app.emit_to(d.label, kOpenFilesEvent, to_json_text(write_open_items(d.items)));
  }
}

void handle_second_instance(AppHandle& app, ManagedState& ms, const std::vector<std::string>& argv,
                            const std::string& cwd) {
  std::vector<OpenItem> items = collect_launch_items(argv, cwd);
  if (items.empty()) {
    (void)open_editor_window(app, ms.state, std::nullopt);
    return;
  }
  route_open_items(app, ms.state, ms.inbox, std::move(items));
}

std::string editor_page_address(std::optional<std::uint64_t> restore_index) {
  // The test is for a value, not for non-zero: index 0 gives "index.html?restoreWindow=0".
  if (!restore_index) return "index.html";
  return "index.html?restoreWindow=" + std::to_string(*restore_index);
}

Result<std::string> open_editor_window(AppHandle& app, AppState& state,
                                       std::optional<std::uint64_t> restore_index) {
  std::string label;
  // fetch_add gives concurrent callers different numbers; a number is used up even when its label
  // is taken or the creation fails.
  do {
    label = "window-" + std::to_string(state.next_window_number.fetch_add(1));
  } while (app.has_window(label));
  auto made = app.create_editor_window(label, editor_page_address(restore_index));
  if (!made) return std::move(made).take_error();
  // Counted only after creation succeeded, so a failure leaves the count unchanged.
  state.open_windows.fetch_add(1);
  return label;
}

Result<Json> open_new_window(AppHandle& app, AppState& state, std::optional<std::uint64_t> restore_index) {
  auto label = open_editor_window(app, state, restore_index);
  if (!label) return std::move(label).take_error();
  return Json(std::move(*label));
}

}  // namespace zv
