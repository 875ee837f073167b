#pragma once
// What commands and handlers need of the running application. The window shell
// implements it; tests use a fake. Payloads are JSON text so that key order and
// number forms survive the trip to the page.
#include <functional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zv {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Any thread. Delivered on the main thread, in order of emission.
  virtual void emit_all(const std::string& event, std::string payload_json) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, std::string payload_json) = 0;
  // Any thread: run fn on the main thread.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Main thread only.
  virtual std::vector<std::string> window_labels() const = 0;  // editor windows, not export windows
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::string focused_window() const = 0;  // "" when none has focus
  // Opens an editor window on the page address url ("index.html" or "index.html?restoreWindow=N").
  virtual Result<void> create_editor_window(const std::string& label, const std::string& url) = 0;
  // Raises the window's close request, which its page may intercept.
  virtual void request_close(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  virtual void exit(int code) = 0;
};

}  // namespace zv
