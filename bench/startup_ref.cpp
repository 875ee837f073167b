// The start-up floor of this platform: one GTK 3 window with one WebKitWebView
// loading a tiny page from a custom scheme, with the web view settings the
// program uses, traced the same way (ZORVANE_STARTUP_TRACE=FILE): the page
// posts its marks after its first paint, and the trace ends at the window's
// first draw of the view after that.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "platform/render_node.hpp"
#include "shell/startup_probe.hpp"
#include "platform/startup_trace.hpp"

namespace {

namespace trace = zv::startup_trace;

constexpr const char kPage[] = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>floor</title>
<script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zorvaneTrace;
const marks = [["nav_start", 0], ["script_start", performance.now()]];
function report() {
  requestAnimationFrame(() => {
    marks.push(["first_frame", performance.now()]);
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      marks.push(["first_paint", performance.now()]);
      const o = performance.timeOrigin;
      if (handler) handler.postMessage(JSON.stringify({marks: marks.map(([n, t]) => [n, o + t])}));
    };
    ch.port2.postMessage(null);
  });
}
document.addEventListener("DOMContentLoaded", report);
</script></head>
<body><p>An empty page.</p></body></html>
)";

void cb_scheme(WebKitURISchemeRequest* req, gpointer) {
  zv::shell::probe_request(webkit_uri_scheme_request_get_path(req));
  GInputStream* s = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(req, s, std::strlen(kPage), "text/html");
  g_object_unref(s);
}

}  // namespace

int main() {
  trace::begin();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "startup_ref: cannot open the display\n");
    return 1;
  }
  trace::step("gtk_init");
  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web, "zvref", cb_scheme, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), "zvref");
  trace::step("web_context");

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  if (!zv::platform::has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm,
                                            "settings", settings, nullptr));
  zv::shell::probe_first_view(ucm, view);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1100, 720);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "zvref://localhost/index.html");
  gtk_widget_show_all(win);
  trace::step("window_shown");
  gtk_main();
  return 0;
}
