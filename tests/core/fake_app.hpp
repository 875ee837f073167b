#pragma once
// An AppHandle that records what the program asked of the window shell.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/app_handle.hpp"

namespace zv::testing {

class FakeApp : public AppHandle {
 public:
  struct Emit {
    std::string target;  // "" for every window
    std::string event;
    std::string payload;
  };

  std::vector<std::string> windows;  // editor windows, in the shell's order
  std::string focused;
  std::string create_error;  // non-empty: creating a window fails with it
  std::vector<std::pair<std::string, std::string>> created;  // (label, url)
  std::vector<Emit> emits;
  std::vector<std::string> focus_calls;
  std::vector<std::string> close_requests;
  std::optional<int> exit_code;
  // Calls in order, for checking that focus comes before the event.
  std::vector<std::string> log;

  void emit_all(const std::string& event, std::string payload) override {
    log.push_back("emit_all " + event);
    emits.push_back({"", event, std::move(payload)});
  }
  void emit_to(const std::string& label, const std::string& event, std::string payload) override {
    log.push_back("emit_to " + label + " " + event);
    emits.push_back({label, event, std::move(payload)});
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  std::vector<std::string> window_labels() const override { return windows; }
  bool has_window(const std::string& label) const override {
    return std::find(windows.begin(), windows.end(), label) != windows.end();
  }
  std::string focused_window() const override { return focused; }
  Result<void> create_editor_window(const std::string& label, const std::string& url) override {
    log.push_back("create " + label);
    if (!create_error.empty()) return make_error(create_error);
    created.emplace_back(label, url);
    windows.push_back(label);
    return {};
  }
  void request_close(const std::string& label) override {
    log.push_back("close " + label);
    close_requests.push_back(label);
  }
  void focus_window(const std::string& label) override {
    log.push_back("focus " + label);
    focus_calls.push_back(label);
  }
  void exit(int code) override {
    log.push_back("exit " + std::to_string(code));
    exit_code = code;
  }
};

}  // namespace zv::testing
