#pragma once
// The program's managed state: made once at start-up, alive until exit, and
// handed to commands by type. Every mutex guards exactly one field; counters
// and flags are atomics.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/export_view_port.hpp"
#include "fileio/document.hpp"
#include "syntax/registry.hpp"
#include "api/menu_items.hpp"
#include "open_files.hpp"
#include "session.hpp"
#include "updater.hpp"
#include "window_state.hpp"

namespace zv {

// A value and the one mutex that guards it.
template <class T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& g) : lock_(g.mutex_), value_(&g.value_) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };
  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  T value_{};
};

// The menu's items are shared with the window shell (menu_items.hpp), which
// shows them in every editor window.
using MenuItemHandle = MenuItemRef;
struct ThemeMenuItems {
  MenuItemHandle light, dark, system;
};

// Command failure when a map lock of AppState (other than the document
// registry's) cannot be taken.
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

struct AppState {
  Guarded<std::optional<ThemeMenuItems>> theme_items;
  DocumentRegistry documents;
  Guarded<std::unordered_map<std::string, WindowState>> window_states;
  std::atomic<std::uint64_t> next_window_number{1};
  Guarded<std::unordered_map<std::string, MenuItemHandle>> menu_items;
  Guarded<std::unordered_map<std::string, MenuItemHandle>> check_items;
  std::atomic<std::size_t> open_windows{1};  // the window "main" counts from the start
  std::atomic<bool> quitting{false};
  Guarded<SessionSnapshots> session_snapshots;
};

struct InboxContent {
  std::vector<OpenItem> pending_items;   // oldest first
  std::set<std::string> ready_windows;   // ascending by bytes
};

// Paths waiting for a window whose page is ready, and the ready windows; both
// change together under one mutex. app_ready is set once the event loop runs.
struct OpenFilesInbox {
  Guarded<InboxContent> content;
  std::atomic<bool> app_ready{false};
};

struct ManagedState {
  AppState state;
  OpenFilesInbox inbox;
  UpdateManager manager;
  SyntaxRegistry syntax;  // parse states of back-end highlighting, by document key
  // The window shell's hidden export views; set once before the event loop
  // runs (nullptr where there is no shell).
  ExportViewPort* export_views = nullptr;
};

}  // namespace zv
