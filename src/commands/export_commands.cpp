/*
 * Runs one export and turns its outcome into a command reply: null, or the error text. A missing
 * port is replaced by an object whose post and open_view return errors, so run_export can take a
 * reference either way.
 */
#include "commands/export_commands.hpp"

namespace zv {
namespace {

// Stands in for the view port where there is no window shell (tests, tools).
class NoViews final : public ExportViewPort {
 public:
  Result<void> post(std::function<void()>) override { return make_error("there is no window shell"); }
  Result<std::uint64_t> open_view(const std::string&, const std::string&, double, double,
                                  std::function<void()>) override {
    return make_error("there is no window shell");
  }
  void close_view(std::uint64_t) override {}
  // The reply is dropped uncalled here and in the calls below; open_view fails, so no caller gets
  // a view id to pass in.
  void run_script(std::uint64_t, const std::string&, StepReply<std::string>) override {}
  void resize(std::uint64_t, double, std::uint32_t, std::uint32_t, StepReply<void>) override {}
  void capture_png(std::uint64_t, StepReply<std::string>) override {}
  void print_pdf(std::uint64_t, const std::string&, bool, StepReply<void>) override {}
};

}  // namespace

Result<Json> export_document_work(ExportViewPort* port, const ExportRequest& request) {
  static NoViews no_views;
  auto r = run_export(port ? *port : no_views, request);
  if (!r) return std::move(r).take_error();
  return Json(nullptr);
}

}  // namespace zv
