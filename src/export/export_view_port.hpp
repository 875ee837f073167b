#pragma once
// What the export driver needs of the hidden web view that renders an export
// page for PDF and PNG. The window shell provides it; tests use a fake. Every
// step runs on the main thread, never blocks it, and answers through its reply
// at most once: dropping a reply unanswered (the view went away) tells the
// waiting export that the view closed.
#include <cstdint>
#include <functional>
#include <string>

#include "util/result.hpp"

namespace zv {

template <class T>
using StepReply = std::function<void(Result<T>)>;

class ExportViewPort {
 public:
  virtual ~ExportViewPort() = default;

  // Any thread: runs fn on the main thread, or says why it cannot.
  virtual Result<void> post(std::function<void()> fn) = 0;

  // Main thread. A hidden, unfocused view of width × height CSS pixels on the
  // page at file_url, with page scripts, bridge, other pages and remote loads
  // all off. on_loaded runs each time the view finishes loading file_url.
  virtual Result<std::uint64_t> open_view(const std::string& label, const std::string& file_url, double width,
                                          double height, std::function<void()> on_loaded) = 0;
  // Main thread; the id may be stale.
  virtual void close_view(std::uint64_t view) = 0;

  // Main thread. Runs a script of our own; the reply is its result as JSON
  // text (the driver reads the number out of it).
  virtual void run_script(std::uint64_t view, const std::string& script, StepReply<std::string> reply) = 0;
  // Lays the page out width × height CSS pixels, painted at scale device
  // pixels per CSS pixel.
  virtual void resize(std::uint64_t view, double scale, std::uint32_t width, std::uint32_t height,
                      StepReply<void> reply) = 0;
  // The whole page as PNG bytes.
  virtual void capture_png(std::uint64_t view, StepReply<std::string> reply) = 0;
  // Prints to pdf_path on Letter (else A4) paper with 18 mm margins.
  virtual void print_pdf(std::uint64_t view, const std::string& pdf_path, bool letter, StepReply<void> reply) = 0;
};

}  // namespace zv
