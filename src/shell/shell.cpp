#include "shell/shell.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "shell/main_queue.hpp"
#include "shell/wire.hpp"
#include "util/json.hpp"
#if __has_include("util/strict_json.hpp")
#include "util/strict_json.hpp"
#define ZV_HAVE_STRICT_JSON 1
#endif

namespace zv::shell {
namespace {

constexpr const char* kBridgeName = "zorvane";
constexpr const char* kCloseRequested = "zorvane://close-requested";
constexpr const char* kDragDrop = "zorvane://drag-drop";
constexpr const char* kEventJs = "window.__zorvaneShell && window.__zorvaneShell.event(n, p, t)";
constexpr const char* kChannelJs = "window.__zorvaneShell && window.__zorvaneShell.channel(i, x, m)";

std::string page_origin() { return std::string(kPageScheme) + "://" + kPageHost + "/"; }

bool is_export_label(const std::string& label) { return label.starts_with(kExportLabelPrefix); }

// Without a GPU render node, GL compositing falls to a software rasteriser
// that compiles shaders on first use and holds frames for hundreds of ms;
// painting on the CPU is then much faster.
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dir)) found = found || g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

Result<Json> parse_args(std::string_view text) {
#ifdef ZV_HAVE_STRICT_JSON
  return parse_strict_json(text);
#else
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return make_error("the arguments are not valid JSON");
  return j;
#endif
}

// The page's reply slot: answered exactly once, from any thread; the WebKit
// objects are touched on the main thread only.
class ReplyCore {
 public:
  ReplyCore(WebKitScriptMessageReply* reply, JSCContext* jsc, std::string name)
      : reply_(webkit_script_message_reply_ref(reply)), jsc_(JSC_CONTEXT(g_object_ref(jsc))), name_(std::move(name)) {}
  ~ReplyCore() {
    // A call dropped without an answer must not leave the page waiting forever.
    if (!answered_.exchange(true))
      deliver(wire::err(wire::json_string("Command " + name_ + " ended without a reply")));
  }
  ReplyCore(const ReplyCore&) = delete;
  ReplyCore& operator=(const ReplyCore&) = delete;

  void answer(std::string wire_text) {
    if (answered_.exchange(true)) {
      std::fprintf(stderr, "zorvane: command %s answered twice\n", name_.c_str());
      std::abort();
    }
    deliver(std::move(wire_text));
  }
  // For failure paths that cannot know whether the call was answered already.
  void answer_if_open(std::string wire_text) {
    if (!answered_.exchange(true)) deliver(std::move(wire_text));
  }

 private:
  void deliver(std::string text) {
    WebKitScriptMessageReply* r = reply_;
    JSCContext* c = jsc_;
    reply_ = nullptr;
    jsc_ = nullptr;
    post_to_main([r, c, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(c, text.c_str());
      webkit_script_message_reply_return_value(r, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }

  std::atomic<bool> answered_{false};
  WebKitScriptMessageReply* reply_;
  JSCContext* jsc_;
  std::string name_;
};

class ShellReply final : public ReplyHandle {
 public:
  explicit ShellReply(std::shared_ptr<ReplyCore> core) : core_(std::move(core)) {}
  void resolve(std::string json_text) override { core_->answer(wire::ok(json_text)); }
  void reject(std::string json_text) override { core_->answer(wire::err(json_text)); }

 private:
  std::shared_ptr<ReplyCore> core_;
};

struct WindowRec {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool bridge = false;     // editor windows only; export windows get none
  bool page_gone = false;  // the web process ended: close without asking the page
  std::uint64_t page_gen = 0;
  std::map<std::string, std::set<std::int64_t>> listeners;  // event → subscription ids
  std::map<std::uint32_t, std::uint64_t> channel_next;      // channel id → index of its next message
  bool drag_inside = false;
  bool drop_pending = false;
  guint leave_source = 0;
  double drop_x = 0, drop_y = 0;
};

GVariant* vardict(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [k, v] : entries) g_variant_builder_add(&b, "{sv}", k, v);
  return g_variant_builder_end(&b);
}

GVariant* utf8_variant(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return g_variant_new_string(s.c_str());
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  GVariant* v = g_variant_new_string(fixed);
  g_free(fixed);
  return v;
}

void finish_error(WebKitURISchemeRequest* req, GIOErrorEnum code, const char* msg) {
  GError* e = g_error_new_literal(G_IO_ERROR, code, msg);
  webkit_uri_scheme_request_finish_error(req, e);
  g_error_free(e);
}

std::string case_insensitive_glob(const std::string& ext) {
  std::string out = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

struct Shell::Impl {
  Shell* self;
  const AppContext& ctx;
  ShellHooks hooks;
  ShellOptions opts;
  WebKitWebContext* web = nullptr;
  std::vector<std::unique_ptr<WindowRec>> windows;  // creation order
  int exit_code = 0;
  bool loop_running = false;
  bool exit_requested = false;

  Impl(Shell* s, const AppContext& c, ShellHooks h, ShellOptions o)
      : self(s), ctx(c), hooks(std::move(h)), opts(std::move(o)) {}

  WindowRec* find(const std::string& label) {
    for (auto& w : windows)
      if (w->label == label) return w.get();
    return nullptr;
  }
  template <class P>
  WindowRec* find_by(P pred) {
    for (auto& w : windows)
      if (pred(*w)) return w.get();
    return nullptr;
  }

  // ---- page calls -----------------------------------------------------------

  void call_js(WindowRec& rec, const char* body, GVariant* args) {
    webkit_web_view_call_async_javascript_function(rec.view, body, -1, args, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  }

  void send_event(WindowRec& rec, const std::string& name, const std::string& payload, bool targeted) {
    if (!rec.bridge || rec.page_gone) return;
    auto it = rec.listeners.find(name);
    if (it == rec.listeners.end() || it->second.empty()) return;
    call_js(rec, kEventJs,
            vardict({{"n", g_variant_new_string(name.c_str())},
                     {"p", utf8_variant(payload)},
                     {"t", g_variant_new_double(targeted ? 1 : 0)}}));  // a boolean argument is refused here
  }

  bool has_listener(const WindowRec& rec, const char* name) const {
    auto it = rec.listeners.find(name);
    return it != rec.listeners.end() && !it->second.empty();
  }

  // ---- windows --------------------------------------------------------------

  Result<void> create_window(const WindowConfig& cfg);

  void destroy_window(WindowRec& rec) {
    if (rec.window) gtk_widget_destroy(rec.window);
  }

  void close_request(WindowRec& rec) {
    // The page decides (unsaved tabs); without a page listening, close now.
    if (rec.bridge && !rec.page_gone && has_listener(rec, kCloseRequested))
      send_event(rec, kCloseRequested, "null", true);
    else
      destroy_window(rec);
  }

  void on_destroyed(GtkWidget* widget) {
    auto it = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w->window == widget; });
    if (it == windows.end()) return;
    std::unique_ptr<WindowRec> rec = std::move(*it);
    windows.erase(it);
    if (rec->leave_source) g_source_remove(rec->leave_source);
    if (!is_export_label(rec->label) && hooks.window_destroyed) hooks.window_destroyed(rec->label);
  }

  // ---- bridge ---------------------------------------------------------------

  void on_message(WindowRec& rec, JSCValue* value, WebKitScriptMessageReply* reply);
  void component(WindowRec& rec, const std::string& cmd, const Json& args, std::shared_ptr<ReplyCore> core);
  void show_dialog(WindowRec& rec, bool save, const Json& options, std::shared_ptr<ReplyCore> core);

  // ---- scheme ---------------------------------------------------------------

  void on_scheme(WebKitURISchemeRequest* req);
  void serve_local_image(WebKitURISchemeRequest* req, const std::string& encoded);

  // ---- drops ----------------------------------------------------------------

  void send_drag(WindowRec& rec, const char* type, const std::vector<std::string>* paths, double x, double y) {
    Json p = Json::object();
    p["type"] = type;
    if (paths) p["paths"] = *paths;
    if (std::string_view(type) != "leave") p["position"] = Json{{"x", x}, {"y", y}};
    if (std::string_view(type) == "enter" && !paths) p["paths"] = Json::array();
    send_event(rec, kDragDrop, to_json_text(p), true);
  }
};

// ---- channels -------------------------------------------------------------------

namespace {

class ShellChannel final : public ChannelSink {
 public:
  ShellChannel(Shell::Impl* impl, std::string label, std::uint64_t gen, std::uint32_t id)
      : impl_(impl), label_(std::move(label)), gen_(gen), id_(id) {}
  void send(std::string json_text) override {
    post_to_main([impl = impl_, label = label_, gen = gen_, id = id_, text = std::move(json_text)] {
      WindowRec* rec = impl->find(label);
      // Bound to the page that opened it: a reloaded page gets nothing.
      if (!rec || rec->page_gen != gen || rec->page_gone) return;
      // Numbered here, in posting order, and per channel of the page (not per
      // sink), so that two calls given the same channel still count on.
      std::uint64_t index = rec->channel_next[id]++;
      impl->call_js(*rec, kChannelJs,
                    vardict({{"i", g_variant_new_double(id)},
                             {"x", g_variant_new_double(static_cast<double>(index))},
                             {"m", utf8_variant(text)}}));
    });
  }

 private:
  Shell::Impl* impl_;
  std::string label_;
  std::uint64_t gen_;
  std::uint32_t id_;
};

// ---- GTK and WebKit callbacks ---------------------------------------------------

using Impl = Shell::Impl;

gboolean cb_script_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WindowRec* rec = impl->find_by([&](const WindowRec& w) { return w.ucm == ucm; });
  if (!rec) return FALSE;
  impl->on_message(*rec, value, reply);
  return TRUE;
}

gboolean cb_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WindowRec* rec = impl->find_by([&](const WindowRec& w) { return w.window == widget; });
  if (!rec) return FALSE;
  if (rec->bridge && !rec->page_gone && impl->has_listener(*rec, kCloseRequested)) {
    impl->send_event(*rec, kCloseRequested, "null", true);
    return TRUE;  // the page destroys the window when it agrees
  }
  return FALSE;
}

void cb_destroy(GtkWidget* widget, gpointer data) { static_cast<Impl*>(data)->on_destroyed(widget); }

void cb_view_close(WebKitWebView* view, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (WindowRec* rec = impl->find_by([&](const WindowRec& w) { return w.view == view; })) impl->destroy_window(*rec);
}

void cb_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  auto* impl = static_cast<Impl*>(data);
  if (WindowRec* rec = impl->find_by([&](const WindowRec& w) { return w.view == view; })) {
    // A new document: its subscriptions and channels start afresh.
    rec->listeners.clear();
    rec->channel_next.clear();
    ++rec->page_gen;
    rec->page_gone = false;
  }
}

void cb_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (WindowRec* rec = impl->find_by([&](const WindowRec& w) { return w.view == view; })) {
    rec->page_gone = true;
    rec->listeners.clear();
    std::fprintf(stderr, "zorvane: the page of window %s stopped (%s)\n", rec->label.c_str(),
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  }
}

gboolean cb_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  std::string_view u = uri ? uri : "";
  // The page stays on its own origin: no navigation to dropped files, links
  // or anything else.
  if (u.starts_with(page_origin()) || u == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* cb_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void cb_scheme(WebKitURISchemeRequest* req, gpointer data) { static_cast<Impl*>(data)->on_scheme(req); }

// Drops of files from other programs become the page's drag events; drags
// inside the page stay WebKit's.
bool external_file_drag(GdkDragContext* dc) {
  if (gtk_drag_get_source_widget(dc)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(dc); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

WindowRec* rec_of_view(Impl* impl, GtkWidget* widget) {
  return impl->find_by([&](const WindowRec& w) { return GTK_WIDGET(w.view) == widget; });
}

gboolean cb_drag_motion(GtkWidget* widget, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WindowRec* rec = rec_of_view(impl, widget);
  if (!rec || !external_file_drag(dc)) return FALSE;
  gdk_drag_status(dc, GDK_ACTION_COPY, time);
  if (rec->leave_source) {
    g_source_remove(rec->leave_source);
    rec->leave_source = 0;
  }
  if (!rec->drag_inside) {
    rec->drag_inside = true;
    impl->send_drag(*rec, "enter", nullptr, x, y);
  } else {
    impl->send_drag(*rec, "over", nullptr, x, y);
  }
  return TRUE;
}

struct LeaveArgs {
  Impl* impl;
  std::string label;
};

gboolean cb_leave_later(gpointer data) {
  auto* a = static_cast<LeaveArgs*>(data);
  if (WindowRec* rec = a->impl->find(a->label)) {
    rec->leave_source = 0;
    if (rec->drag_inside) {
      rec->drag_inside = false;
      a->impl->send_drag(*rec, "leave", nullptr, 0, 0);
    }
  }
  return G_SOURCE_REMOVE;
}

void cb_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WindowRec* rec = rec_of_view(impl, widget);
  if (!rec || !rec->drag_inside) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before a drop: wait one turn to tell them apart.
  if (!rec->leave_source)
    rec->leave_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, cb_leave_later, new LeaveArgs{impl, rec->label},
                                        [](gpointer p) { delete static_cast<LeaveArgs*>(p); });
}

gboolean cb_drag_drop(GtkWidget* widget, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WindowRec* rec = rec_of_view(impl, widget);
  if (!rec || !external_file_drag(dc)) return FALSE;
  if (rec->leave_source) {
    g_source_remove(rec->leave_source);
    rec->leave_source = 0;
  }
  rec->drop_pending = true;
  rec->drop_x = x;
  rec->drop_y = y;
  gtk_drag_get_data(widget, dc, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void cb_drag_data_received(GtkWidget* widget, GdkDragContext* dc, gint, gint, GtkSelectionData* sd, guint,
                           guint time, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WindowRec* rec = rec_of_view(impl, widget);
  if (!rec || !rec->drop_pending) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  rec->drop_pending = false;
  rec->drag_inside = false;
  const guchar* raw = gtk_selection_data_get_data(sd);
  gint len = gtk_selection_data_get_length(sd);
  std::vector<std::string> paths;
  if (raw && len > 0) paths = wire::paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), len));
  gtk_drag_finish(dc, !paths.empty(), FALSE, time);
  impl->send_drag(*rec, "drop", &paths, rec->drop_x, rec->drop_y);
}

WebKitWebView* cb_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  for (auto& w : impl->windows)
    if (w->bridge) return w->view;
  return nullptr;
}

void cb_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->ctx.package.name.c_str());
  webkit_application_info_set_version(info, impl->ctx.package.major, impl->ctx.package.minor,
                                      impl->ctx.package.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(cb_automation_create_view), impl);
}

struct DialogState {
  std::shared_ptr<ReplyCore> core;
  bool multiple = false;
};

void cb_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<DialogState*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
    if (st->multiple) {
      result = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(fc);
      for (GSList* f = files; f; f = f->next) result.push_back(static_cast<const char*>(f->data));
      g_slist_free_full(files, g_free);
    } else if (gchar* f = gtk_file_chooser_get_filename(fc)) {
      result = f;
      g_free(f);
    }
  }
  st->core->answer(wire::ok(to_json_text(result)));
  delete st;
  g_object_unref(dialog);
}

}  // namespace

// ---- Impl out-of-line ----------------------------------------------------------

Result<void> Shell::Impl::create_window(const WindowConfig& cfg) {
  if (find(cfg.label)) return make_error("a window labelled " + cfg.label + " already exists");
  auto rec = std::make_unique<WindowRec>();
  rec->label = cfg.label;
  rec->bridge = !is_export_label(cfg.label);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (rec->bridge) {
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeName, nullptr)) {
      g_object_unref(ucm);
      return make_error("cannot register the command bridge");
    }
    g_signal_connect(ucm, "script-message-with-reply-received::zorvane", G_CALLBACK(cb_script_message), this);
    std::string js = wire::label_script(cfg.label);
    WebKitUserScript* script =
        webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm,
                                            "settings", settings, "is-controlled-by-automation",
                                            static_cast<gboolean>(opts.automation), nullptr));
  g_object_unref(settings);
  rec->ucm = ucm;  // owned by the view from here
  g_object_unref(ucm);
  rec->view = view;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  rec->window = win;
  gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  // The minimum belongs to the page area, so it sits on the view.
  gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(cfg.min_width), static_cast<int>(cfg.min_height));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

  g_signal_connect(win, "delete-event", G_CALLBACK(cb_delete_event), this);
  g_signal_connect(win, "destroy", G_CALLBACK(cb_destroy), this);
  g_signal_connect(view, "close", G_CALLBACK(cb_view_close), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(cb_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(cb_web_process_terminated), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(cb_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(cb_create), this);
  if (rec->bridge) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(cb_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(cb_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(cb_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(cb_drag_data_received), this);
  }

  WindowRec& r = *rec;
  windows.push_back(std::move(rec));
  std::string url = page_origin() + cfg.url;
  webkit_web_view_load_uri(view, url.c_str());
  if (r.bridge) {
    gtk_widget_show_all(win);
    gtk_window_present(GTK_WINDOW(win));
  }
  return {};
}

void Shell::Impl::on_message(WindowRec& rec, JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string cmd;
  if (JSCValue* c = jsc_value_object_get_property(value, "cmd")) {
    if (jsc_value_is_string(c)) {
      gchar* s = jsc_value_to_string(c);
      cmd = s;
      g_free(s);
    }
    g_object_unref(c);
  }
  auto core = std::make_shared<ReplyCore>(reply, jsc_value_get_context(value), cmd);
  if (cmd.empty()) {
    core->answer(wire::err(wire::json_string("a command call without a command name")));
    return;
  }
  // Only the program's own page may call anything.
  const char* uri = webkit_web_view_get_uri(rec.view);
  if (!uri || !std::string_view(uri).starts_with(page_origin())) {
    core->answer(wire::err(wire::json_string("Command " + cmd + " not allowed by ACL")));
    return;
  }

  std::variant<Json, RawBody> args = Json(nullptr);
  if (JSCValue* a = jsc_value_object_get_property(value, "args")) {
    if (jsc_value_is_string(a)) {
      gchar* s = jsc_value_to_string(a);
      auto parsed = parse_args(s);
      g_free(s);
      if (!parsed) {
        g_object_unref(a);
        core->answer(wire::err(wire::json_string("invalid args for command `" + cmd + "`: " + parsed.error())));
        return;
      }
      args = std::move(*parsed);
    } else if (jsc_value_is_typed_array(a)) {
      gsize len = 0;
      auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(a, &len));
      RawBody body;
      if (data) body.bytes.assign(data, data + len);
      args = std::move(body);
    }
    g_object_unref(a);
  }

  if (is_component_command(cmd)) {
    const Json empty = Json::object();
    try {
      component(rec, cmd, std::holds_alternative<Json>(args) ? std::get<Json>(args) : empty, core);
    } catch (const std::exception& e) {
      core->answer_if_open(wire::err(wire::json_string("Command " + cmd + " failed: " + e.what())));
    }
    return;
  }

  CommandCall call;
  call.name = cmd;
  call.args = std::move(args);
  call.caller_label = rec.label;
  call.app = self;
  call.reply = std::make_unique<ShellReply>(core);
  call.open_channel = [this, label = rec.label, gen = rec.page_gen](std::uint32_t id) -> std::unique_ptr<ChannelSink> {
    WindowRec* w = find(label);
    if (!w || w->page_gen != gen) return nullptr;
    return std::make_unique<ShellChannel>(this, label, gen, id);
  };
  bool handled = false;
  try {
    handled = hooks.dispatch && hooks.dispatch(std::move(call));
  } catch (const std::exception& e) {
    // Nothing may unwind into GTK; the page still gets its one answer.
    core->answer_if_open(wire::err(wire::json_string("Command " + cmd + " failed: " + e.what())));
    return;
  }
  if (!handled) core->answer(wire::err(wire::json_string("Command " + cmd + " not found")));
}

void Shell::Impl::component(WindowRec& rec, const std::string& cmd, const Json& args,
                            std::shared_ptr<ReplyCore> core) {
  auto fail = [&](const std::string& msg) { core->answer(wire::err(wire::json_string(msg))); };
  if (auto allowed = ctx.permissions.check(cmd, rec.label); !allowed) return fail(allowed.error());
  auto text_arg = [&](const char* key, std::string& out) {
    if (!args.is_object() || !args.contains(key)) {
      fail("invalid args `" + std::string(key) + "` for command `" + cmd + "`: command " + cmd +
           " missing required key " + key);
      return false;
    }
    if (!args[key].is_string()) {
      fail("invalid args `" + std::string(key) + "` for command `" + cmd + "`: expected a string");
      return false;
    }
    out = args[key].get<std::string>();
    return true;
  };
  auto id_arg = [&](const char* key, std::int64_t& out) {
    if (!args.is_object() || !args.contains(key)) {
      fail("invalid args `" + std::string(key) + "` for command `" + cmd + "`: command " + cmd +
           " missing required key " + key);
      return false;
    }
    if (!args[key].is_number_integer()) {
      fail("invalid args `" + std::string(key) + "` for command `" + cmd + "`: expected an integer");
      return false;
    }
    out = args[key].get<std::int64_t>();
    return true;
  };

  if (cmd == "plugin:event|listen") {
    std::string event;
    std::int64_t id = 0;
    if (!text_arg("event", event) || !id_arg("handler", id)) return;
    rec.listeners[event].insert(id);
    return core->answer(wire::ok(std::to_string(id)));
  }
  if (cmd == "plugin:event|unlisten") {
    std::string event;
    std::int64_t id = 0;
    if (!text_arg("event", event) || !id_arg("eventId", id)) return;
    if (auto it = rec.listeners.find(event); it != rec.listeners.end()) {
      it->second.erase(id);
      if (it->second.empty()) rec.listeners.erase(it);
    }
    return core->answer(wire::ok("null"));
  }
  if (cmd == "plugin:window|close" || cmd == "plugin:window|destroy") {
    // A page acts on its own window only.
    core->answer(wire::ok("null"));
    bool destroy = cmd == "plugin:window|destroy";
    post_to_main([this, label = rec.label, destroy] {
      if (WindowRec* w = find(label)) destroy ? destroy_window(*w) : close_request(*w);
    });
    return;
  }
  if (cmd == "plugin:dialog|open" || cmd == "plugin:dialog|save") {
    Json options = args.is_object() && args.contains("options") ? args["options"] : Json::object();
    if (!options.is_object()) options = Json::object();
    return show_dialog(rec, cmd == "plugin:dialog|save", options, std::move(core));
  }
  fail("Command " + cmd + " not found");
}

void Shell::Impl::show_dialog(WindowRec& rec, bool save, const Json& o, std::shared_ptr<ReplyCore> core) {
  auto flag = [&](const char* k) { return o.contains(k) && o[k].is_boolean() && o[k].get<bool>(); };
  auto text = [&](const char* k) { return o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : std::string(); };
  bool multiple = !save && flag("multiple");
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : (flag("directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = text("title");
  if (title.empty()) title = save ? "Save File" : "Open File";
  GtkFileChooserNative* d = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(rec.window), action,
                                                        save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (o.contains("filters") && o["filters"].is_array()) {
    for (const auto& f : o["filters"]) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "Files";
      gtk_file_filter_set_name(filter, name.c_str());
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string()) {
            std::string ext = e.get<std::string>();
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : case_insensitive_glob(ext).c_str());
          }
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
  }
  std::string def = text("defaultPath");
  if (!def.empty()) {
    struct stat st;
    if (::stat(def.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      gtk_file_chooser_set_current_folder(fc, def.c_str());
    } else {
      gchar* dir = g_path_get_dirname(def.c_str());
      gchar* base = g_path_get_basename(def.c_str());
      if (std::string_view(dir) != "." && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
        gtk_file_chooser_set_current_folder(fc, dir);
      if (save)
        gtk_file_chooser_set_current_name(fc, base);
      else if (::stat(def.c_str(), &st) == 0)
        gtk_file_chooser_set_filename(fc, def.c_str());
      g_free(dir);
      g_free(base);
    }
  }
  auto* state = new DialogState{std::move(core), multiple};
  g_signal_connect(d, "response", G_CALLBACK(cb_dialog_response), state);
  // Not gtk_native_dialog_run: the main loop keeps running while it is open.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

void Shell::Impl::on_scheme(WebKitURISchemeRequest* req) {
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  auto target = wire::parse_scheme_uri(uri ? uri : "", kPageScheme);
  if (!target) return finish_error(req, G_IO_ERROR_INVALID_ARGUMENT, "malformed address");
  std::string_view path_only = strip_query(target->path);
  if (target->host == kAssetHost) {
    if (!ctx.config.asset_protocol) return finish_error(req, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    return serve_local_image(req, std::string(path_only.substr(1)));
  }
  if (target->host != kPageHost) return finish_error(req, G_IO_ERROR_NOT_FOUND, "not found");
  auto key = wire::percent_decode(path_only);
  auto bytes = key ? ctx.assets.get(*key) : std::nullopt;
  if (!bytes) return finish_error(req, G_IO_ERROR_NOT_FOUND, "not found");
  std::string type = content_type_for(*key, *bytes);
  auto size = static_cast<gint64>(bytes->size());
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* gb = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                          [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  g_bytes_unref(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

void Shell::Impl::serve_local_image(WebKitURISchemeRequest* req, const std::string& encoded) {
  auto path = wire::percent_decode(encoded);
  if (!path || path->empty() || (*path)[0] != '/') return finish_error(req, G_IO_ERROR_INVALID_ARGUMENT, "not a path");
  std::string type = image_type_for(*path);
  if (type.empty()) return finish_error(req, G_IO_ERROR_PERMISSION_DENIED, "only images are served");
  // O_NONBLOCK so that a FIFO under an image name cannot hang the main loop;
  // the type is checked on the opened file, not on the name.
  int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return finish_error(req, G_IO_ERROR_NOT_FOUND, "cannot open the file");
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return finish_error(req, G_IO_ERROR_PERMISSION_DENIED, "not a regular file");
  }
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(st.st_size));
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

// ---- Shell ----------------------------------------------------------------------

Shell::Shell(const AppContext& ctx, ShellHooks hooks, ShellOptions opts)
    : impl_(std::make_unique<Impl>(this, ctx, std::move(hooks), std::move(opts))) {}

Shell::~Shell() = default;

Result<void> Shell::build() {
  Impl& s = *impl_;
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
      "base-data-directory", s.opts.data_dir.empty() ? nullptr : s.opts.data_dir.c_str(), "base-cache-directory",
      s.opts.cache_dir.empty() ? nullptr : s.opts.cache_dir.c_str(), nullptr);
  if (!dm) return make_error("cannot create the website data manager");
  s.web = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  if (!s.web) return make_error("cannot create the web context");
  webkit_web_context_register_uri_scheme(s.web, kPageScheme, cb_scheme, impl_.get(), nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(s.web);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kPageScheme);
  if (s.opts.automation) {
    webkit_web_context_set_automation_allowed(s.web, TRUE);
    g_signal_connect(s.web, "automation-started", G_CALLBACK(cb_automation_started), impl_.get());
  }
  return {};
}

Result<void> Shell::create_configured_windows() {
  for (const auto& w : impl_->ctx.config.windows)
    if (auto r = impl_->create_window(w); !r) return r;
  return {};
}

int Shell::run(std::function<void()> on_ready) {
  post_to_main(std::move(on_ready));
  impl_->loop_running = true;
  if (!impl_->exit_requested) gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

void Shell::emit_all(const std::string& event, std::string payload_json) {
  post_to_main([impl = impl_.get(), event, p = std::move(payload_json)] {
    for (auto& w : impl->windows) impl->send_event(*w, event, p, false);
  });
}

void Shell::emit_to(const std::string& label, const std::string& event, std::string payload_json) {
  post_to_main([impl = impl_.get(), label, event, p = std::move(payload_json)] {
    if (WindowRec* w = impl->find(label)) impl->send_event(*w, event, p, true);
  });
}

void Shell::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> out;
  for (auto& w : impl_->windows)
    if (w->bridge) out.push_back(w->label);
  return out;
}

bool Shell::has_window(const std::string& label) const { return impl_->find(label) != nullptr; }

std::string Shell::focused_window() const {
  for (auto& w : impl_->windows)
    if (w->bridge && gtk_window_is_active(GTK_WINDOW(w->window))) return w->label;
  return {};
}

Result<void> Shell::create_editor_window(const std::string& label, const std::string& url) {
  if (is_export_label(label)) return make_error("the label " + label + " is kept for export windows");
  return impl_->create_window(editor_window_config(label, url));
}

void Shell::request_close(const std::string& label) {
  if (WindowRec* w = impl_->find(label)) impl_->close_request(*w);
}

void Shell::focus_window(const std::string& label) {
  if (WindowRec* w = impl_->find(label)) {
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
  }
}

void Shell::exit(int code) {
  impl_->exit_code = code;
  impl_->exit_requested = true;
  if (impl_->loop_running && gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace zv::shell
