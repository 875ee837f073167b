#include "shell/startup_probe.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "shell/gobject_ptr.hpp"
#include "platform/startup_trace.hpp"
#include "util/strict_json.hpp"

namespace zv::shell {
namespace {

namespace trace = zv::startup_trace;

// A frame the page reports (the empty editor's first, the first file's
// text) and the step its first draw by the window becomes.
struct Watch {
  const char* page_mark;
  const char* step;
  double frame = NAN;
  bool drawn = false;
};

// Draws of the view, kept until the page's marks arrive: the frame may
// reach the window before the page's message does, even before the page's
// task after the frame runs. The first draw after the page's frame began
// (its animation-frame callback) is the paint the user sees.
struct Probe {
  bool watching = false;
  bool requested = false;
  Watch watches[2] = {{"first_frame", "view_drawn"}, {"file_frame", "file_view_drawn"}};
  std::vector<double> draws;
};

Probe& probe() {
  static Probe p;
  return p;
}

// The page's step names become words of the trace file.
bool plain_name(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The trace is written at each such draw (again for a later one).
void drawn(Watch& w, double at) {
  w.drawn = true;
  trace::step_at(w.step, at);
  trace::finish();
}

void after_page_frame(Watch& w) {
  for (double d : probe().draws)
    if (d >= w.frame) return drawn(w, d);
  // No draw came: the trace is still written, without the window's frame.
  g_timeout_add(2000, [](gpointer) -> gboolean {
    trace::finish();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// {"marks":[["name", epochMs], …]}: times on the page's wall clock
// (performance.timeOrigin + performance.now()).
void cb_marks(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  auto parsed = parse_strict_json(text.get());
  if (!parsed || !parsed->is_object() || !parsed->contains("marks") || !(*parsed)["marks"].is_array()) return;
  std::vector<Watch*> framed;
  for (const auto& m : (*parsed)["marks"]) {
    if (!m.is_array() || m.size() != 2 || !m[0].is_string() || !m[1].is_number()) continue;
    std::string name = m[0].get<std::string>();
    if (!plain_name(name)) continue;
    double at = trace::from_epoch_ms(m[1].get<double>());
    trace::step_at("page_" + name, at);
    for (Watch& w : probe().watches)
      if (name == w.page_mark && std::isnan(w.frame)) {
        w.frame = at;
        framed.push_back(&w);
      }
  }
  for (Watch* w : framed) after_page_frame(*w);
}

gboolean cb_draw(GtkWidget*, cairo_t*, gpointer) {
  Probe& p = probe();
  double now = trace::now_ms();
  for (Watch& w : p.watches)
    if (!std::isnan(w.frame) && !w.drawn && now >= w.frame) drawn(w, now);
  p.draws.push_back(now);
  return FALSE;
}

void cb_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer) {
  if (ev == WEBKIT_LOAD_COMMITTED) trace::step("load_committed");
  if (ev == WEBKIT_LOAD_FINISHED) trace::step("load_finished");
}

}  // namespace

void probe_first_view(WebKitUserContentManager* ucm, WebKitWebView* view) {
  if (!trace::enabled() || probe().watching) return;
  probe().watching = true;
  webkit_user_content_manager_register_script_message_handler(ucm, "zorvaneTrace");
  g_signal_connect(ucm, "script-message-received::zorvaneTrace", G_CALLBACK(cb_marks), nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(cb_draw), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(cb_load_changed), nullptr);
}

void probe_request(std::string_view path) {
  if (!trace::enabled()) return;
  if (!probe().requested) {
    probe().requested = true;
    trace::step("first_request");
  }
  trace::step("request:" + std::string(path));
}

}  // namespace zv::shell
