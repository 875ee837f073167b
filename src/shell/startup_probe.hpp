#pragma once
// The shell's part of the start-up trace (util/startup_trace): the first
// editor window's load events, its page's own marks (posted to the
// "zorvaneTrace" message handler, which exists only while tracing) and the
// first time the window draws the view after the page painted. The trace is
// written then, and again at the first draw after the first file's text was
// painted. Nothing is connected when tracing is off.
#include <string_view>

#include <webkit2/webkit2.h>

namespace zv::shell {

// Watches the view when tracing and no window is watched yet.
void probe_first_view(WebKitUserContentManager* ucm, WebKitWebView* view);
// A request on the page scheme arrived (its path).
void probe_request(std::string_view path);

}  // namespace zv::shell
