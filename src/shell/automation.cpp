/*
 * Lets a WebDriver session drive the program: allow_automation enables it on the web context, and
 * a started session is given the package's name and version. The signals carry core as a raw
 * pointer, so it must outlive them.
 */
#include "shell/automation.hpp"

#include "shell/shell_core.hpp"

namespace zv::shell {
namespace {

WebKitWebView* cb_create_view(WebKitAutomationSession*, gpointer data) {
  // Answers with an existing view, the first whose window has its bridge, or null when there is
  // none.
  for (const auto& w : static_cast<ShellCore*>(data)->windows)
    if (w->bridge) return w->view.get();
  return nullptr;
}

void cb_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const PackageInfo& pkg = static_cast<ShellCore*>(data)->ctx.package;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, pkg.name.c_str());
  webkit_application_info_set_version(info, pkg.major, pkg.minor, pkg.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(cb_create_view), data);
}

}  // namespace

void allow_automation(ShellCore& core, WebKitWebContext* web) {
  webkit_web_context_set_automation_allowed(web, TRUE);
  g_signal_connect(web, "automation-started", G_CALLBACK(cb_automation_started), &core);
}

}  // namespace zv::shell
