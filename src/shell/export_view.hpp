#pragma once
// Hidden web views that render export pages for PDF and PNG: each sits in a
// GtkOffscreenWindow (never on screen) and loads one local page with page
// scripts, the bridge, other pages and every remote load turned off. Only
// our own scripts run in it. Everything here runs on the main thread and
// never blocks it; each step answers through its callback at most once (a
// callback dropped unanswered means the view went away).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace zv::shell {

class ExportViews {
 public:
  ExportViews();
  ~ExportViews();
  ExportViews(const ExportViews&) = delete;
  ExportViews& operator=(const ExportViews&) = delete;

  // A view of width × height CSS pixels on file_url; on_loaded runs when that
  // page (and nothing else) has finished loading.
  Result<std::uint64_t> open_view(const std::string& label, const std::string& file_url, double width, double height,
                                  std::function<void()> on_loaded);
  void close_view(std::uint64_t id);

  // Our own script's result as JSON text.
  void run_script(std::uint64_t id, const std::string& script, std::function<void(Result<std::string>)> reply);
  // Lays the page out width × height CSS pixels at scale device pixels each.
  void resize(std::uint64_t id, double scale, std::uint32_t width, std::uint32_t height,
              std::function<void(Result<void>)> reply);
  // The whole document as PNG bytes.
  void capture_png(std::uint64_t id, std::function<void(Result<std::string>)> reply);
  // A PDF at pdf_path on Letter or A4 paper with 18 mm margins.
  void print_pdf(std::uint64_t id, const std::string& pdf_path, bool letter, std::function<void(Result<void>)> reply);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::shell
