/*
 * Loads local pages into offscreen web views and lets a caller run scripts in them, resize them,
 * and take them out as PNG or PDF. Opening a view first starts compiling a content filter shared
 * by all views; a page's load waits until that filter is ready and attached. Callers hold a
 * numeric id, and later calls look the view up by it. Results come back through reply functions,
 * which travel in small heap objects owned by the callback that ends the operation.
 */
#include "shell/export_view.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <unordered_map>

#include "platform/png_encode.hpp"
#include "platform/private_files.hpp"

namespace zv::shell {
namespace {

// Every load but the page's own file and inline data is blocked.
constexpr const char* kBlockRemoteRules = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^file:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
])";

std::string error_text(const GError* e) { return e && e->message ? e->message : "unknown error"; }

// One answer, whichever callback comes first.
template <class T>
struct Once {
  std::function<void(Result<T>)> fn;
  void operator()(Result<T> r) {
    if (!fn) return;
    // Moved out and emptied before it runs, so a second call, even one made from inside f, finds
    // nothing to answer.
    auto f = std::move(fn);
    fn = nullptr;
    f(std::move(r));
  }
};

}  // namespace

struct ExportViews::Impl {
  struct View {
    std::uint64_t id = 0;
    std::string url;
    // The three pointers below are borrowed: destroying the window releases the web view, and the
    // view releases its content manager.
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* ucm = nullptr;
    std::function<void()> on_loaded;
    bool loading_started = false;
  };

  WebKitWebContext* context = nullptr;
  WebKitUserContentFilterStore* filter_store = nullptr;
  WebKitUserContentFilter* filter = nullptr;
  // Once set, it stays: start_filter doesn't try again, and later opens fail with the same text.
  std::string filter_error;
  bool filter_pending = false;
  std::unordered_map<std::uint64_t, std::unique_ptr<View>> views;
  std::uint64_t next_id = 0;

  View* find(std::uint64_t id) {
    auto it = views.find(id);
    return it == views.end() ? nullptr : it->second.get();
  }

  void start_filter() {
    // Does nothing when the filter is ready, being compiled or has failed, so calling it for each
    // opened view starts one compilation at most.
    if (filter || filter_pending || !filter_error.empty()) return;
    auto dir = platform::private_temp_dir();
    if (!dir) {
      filter_error = "no private folder for the content filter: " + dir.error();
      return;
    }
    filter_store = webkit_user_content_filter_store_new((*dir + "/filters").c_str());
    // Rule order matters: the first blocks everything, and the later two lift the block for file
    // and data addresses. The bytes refer to the constant without copying it.
    GBytes* rules = g_bytes_new_static(kBlockRemoteRules, std::char_traits<char>::length(kBlockRemoteRules));
    filter_pending = true;
    webkit_user_content_filter_store_save(filter_store, "zorvane-export-no-remote", rules, nullptr,
                                          &Impl::on_filter_saved, this);
    g_bytes_unref(rules);
  }

  // Runs from the main loop once the rules are compiled. Setting the filter or the error comes
  // before the walk over the views, because start_load looks at the filter.
  static void on_filter_saved(GObject* store, GAsyncResult* res, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GError* err = nullptr;
    self->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), res, &err);
    self->filter_pending = false;
    if (!self->filter) {
      self->filter_error = "the content filter failed: " + error_text(err);
      g_clear_error(&err);
    }
    // Views waiting for the filter load now (or never, without it).
    for (auto& [id, v] : self->views) self->start_load(*v);
  }

  // Called both when a view opens and when the filter becomes ready; whichever comes second finds
  // the work possible. Without a filter it returns before setting the flag, so the later call can
  // still load the page.
  void start_load(View& v) {
    if (v.loading_started || !filter) return;
    v.loading_started = true;
    // Attached before the load begins, so that the page's first requests are already filtered.
    webkit_user_content_manager_add_filter(v.ucm, filter);
    webkit_web_view_load_uri(v.web, v.url.c_str());
  }

  static void on_load_changed(WebKitWebView* web, WebKitLoadEvent ev, gpointer data) {
    auto* v = static_cast<View*>(data);
    if (ev != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(web);
    // The address is compared as text, so file_url must be spelled just as WebKit reports it, or
    // on_loaded is not called.
    if (uri && v->url == uri && v->on_loaded) v->on_loaded();
  }

  // Only the page itself: no links followed, no new windows.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* v = static_cast<View*>(data);
    // FALSE leaves responses to WebKit's default handling; the page's own load passes through here
    // too.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(d));
      WebKitURIRequest* req = webkit_navigation_action_get_request(a);
      const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
      // The first load and a reload match the view's own address. A link to another page, or even
      // to a "#part" of this one, doesn't match and is ignored below, as are requests for new
      // windows.
      if (uri && v->url == uri) {
        webkit_policy_decision_use(d);
        return TRUE;
      }
    }
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // TRUE tells WebKit the event is handled, which suppresses the menu.
    return TRUE;
  }
};

ExportViews::ExportViews() : impl_(std::make_unique<Impl>()) {}

ExportViews::~ExportViews() {
  // Windows go before the View records, because the signal handlers hold raw pointers to those
  // records.
  for (auto& [id, v] : impl_->views) gtk_widget_destroy(v->window);
  impl_->views.clear();
  if (impl_->filter) webkit_user_content_filter_unref(impl_->filter);
  if (impl_->filter_store) g_object_unref(impl_->filter_store);
  if (impl_->context) g_object_unref(impl_->context);
}

Result<std::uint64_t> ExportViews::open_view(const std::string& label, const std::string& file_url, double width,
                                        double height, std::function<void()> on_loaded) {
  Impl& s = *impl_;
  // Compilation usually finishes later, so the first open succeeds with the filter still pending.
  // The check below catches a failure that is already known.
  s.start_filter();
  if (!s.filter_error.empty()) return make_error(s.filter_error);
  if (!s.context) {
    // Its own ephemeral context: nothing the editor's pages stored is visible
    // here, and nothing from the export page is kept.
    s.context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  auto v = std::make_unique<Impl::View>();
  // Ids start at 1 and aren't reused, so an id kept after closing finds no view and can't reach a
  // newer one.
  v->id = ++s.next_id;
  v->url = file_url;
  v->on_loaded = std::move(on_loaded);

  WebKitSettings* settings = webkit_settings_new();
  // Scripts of the page never run; our own (evaluate_javascript) still do.
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // Painted on the CPU: the offscreen window has no GL surface to show anyway.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  v->ucm = webkit_user_content_manager_new();
  // The context and content manager are given at construction, as WebKit doesn't let them be
  // changed on a finished view.
  v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager",
                                        v->ucm, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(v->ucm);  // the view holds it

  v->window = gtk_offscreen_window_new();
  gtk_window_set_title(GTK_WINDOW(v->window), "Zorvane export");
  gtk_widget_set_name(v->window, label.c_str());
  gtk_window_set_accept_focus(GTK_WINDOW(v->window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(v->window), FALSE);
  // Rounded to whole pixels: 793.7 becomes 794.
  const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  gtk_widget_set_size_request(GTK_WIDGET(v->web), w, h);
  gtk_window_set_default_size(GTK_WINDOW(v->window), w, h);
  gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->web));
  gtk_widget_set_can_focus(GTK_WIDGET(v->web), FALSE);

  // Stays valid after the move into the map below, because the View itself stays where it is on
  // the heap.
  Impl::View* raw = v.get();
  g_signal_connect(v->web, "load-changed", G_CALLBACK(Impl::on_load_changed), raw);
  g_signal_connect(v->web, "decide-policy", G_CALLBACK(Impl::on_decide_policy), raw);
  g_signal_connect(v->web, "context-menu", G_CALLBACK(Impl::on_context_menu), raw);
  // Shown only inside its offscreen window, which no screen displays.
  gtk_widget_show_all(v->window);
  const std::uint64_t id = v->id;
  // Stored before loading, so that a view whose load must wait is found when on_filter_saved walks
  // the map.
  s.views.emplace(id, std::move(v));
  s.start_load(*raw);
  return id;
}

void ExportViews::close_view(std::uint64_t id) {
  auto it = impl_->views.find(id);
  if (it == impl_->views.end()) return;
  // Taken out of the map but kept alive to the end of this function, so the id is already unknown
  // while the widgets are torn down.
  std::unique_ptr<Impl::View> v = std::move(it->second);
  impl_->views.erase(it);
  // Must come before stopping and destroying, which can emit signals whose handlers would use the
  // View.
  g_signal_handlers_disconnect_by_data(v->web, v.get());
  webkit_web_view_stop_loading(v->web);
  gtk_widget_destroy(v->window);
}

namespace {

struct ScriptCall {
  std::function<void(Result<std::string>)> reply;
};

void on_script_done(GObject* src, GAsyncResult* res, gpointer data) {
  // Takes ownership back from the raw pointer, so the call is freed on each path out.
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (!value) {
    call->reply(make_error("measuring the page failed: " + error_text(err)));
    g_clear_error(&err);
    return;
  }
  // JSON has no undefined, so an undefined result, or one that can't be written as JSON, is
  // answered as "null".
  std::string text = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      text = json;
      g_free(json);
    }
  }
  g_object_unref(value);
  call->reply(std::move(text));
}

struct SnapshotCall {
  std::function<void(Result<std::string>)> reply;
};

// The snapshot's pixels as an opaque PNG.
Result<std::string> encode_png(cairo_surface_t* surface) {
  // Finishes pending drawing, which cairo requires before the pixels are read directly.
  cairo_surface_flush(surface);
  // The surface kind is checked first because the pixel getters below apply to image surfaces.
  // Both accepted formats use four bytes per pixel.
  const bool image = cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE;
  const cairo_format_t format = image ? cairo_image_surface_get_format(surface) : CAIRO_FORMAT_INVALID;
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
    return make_error("reading the image failed: the snapshot is not an image in memory");
  // The stride is passed along because a row in memory may be longer than width times four bytes.
  return platform::encode_opaque_png(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                                     cairo_image_surface_get_height(surface),
                                     static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
}

void on_snapshot_done(GObject* src, GAsyncResult* res, gpointer data) {
  std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
  GError* err = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (!surface) {
    call->reply(make_error("capturing the image failed: " + error_text(err)));
    g_clear_error(&err);
    return;
  }
  auto png = encode_png(surface);
  // The encoder has read the pixels by now, so the surface can go before the reply runs.
  cairo_surface_destroy(surface);
  call->reply(std::move(png));
}

struct PrintCall {
  Once<void> reply;
};

void on_print_failed(WebKitPrintOperation*, GError* err, gpointer data) {
  // The call isn't freed here: WebKit emits "finished" after "failed", and that handler does it.
  // Its success answer is then dropped, because Once has already replied.
  static_cast<PrintCall*>(data)->reply(make_error("printing the PDF failed: " + error_text(err)));
}

void on_print_finished(WebKitPrintOperation* op, gpointer data) {
  auto* call = static_cast<PrintCall*>(data);
  call->reply(Result<void>());
  // Disconnected before the call is deleted, so no later signal can reach freed memory. The last
  // line gives up the reference taken when the operation was created.
  g_signal_handlers_disconnect_by_data(op, data);
  delete call;
  g_object_unref(op);
}

}  // namespace

void ExportViews::run_script(std::uint64_t id, const std::string& script,
                             std::function<void(Result<std::string>)> reply) {
  Impl::View* v = impl_->find(id);
  if (!v) return;  // dropping the reply tells the export the view is gone
  // Handed over to on_script_done, which frees it. The script is passed with its length, so it
  // needs no terminating zero.
  auto* call = new ScriptCall{std::move(reply)};
  webkit_web_view_evaluate_javascript(v->web, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_script_done, call);
}

void ExportViews::resize(std::uint64_t id, double scale, std::uint32_t width, std::uint32_t height,
                         std::function<void(Result<void>)> reply) {
  Impl::View* v = impl_->find(id);
  if (!v) return;
  // Rounded up, so that the layout viewport (device pixels over the zoom,
  // which the page reads truncated) is never a pixel short of the page.
  auto px = [&](std::uint32_t css) {
    // Example: 101 CSS pixels at scale 1.5 are 151.5, rounded up to 152; 152 / 1.5 truncates to
    // 101, while 151 would give 100. The small subtraction absorbs floating-point noise: 100 × 1.1
    // comes out slightly above 110 and would otherwise become 111.
    const double d = std::ceil(static_cast<double>(css) * scale - 1e-6);
    // A zero size becomes 1, and an oversized one stops at 32767, which also keeps the conversion
    // to int in range.
    return static_cast<int>(std::clamp(d, 1.0, 32767.0));
  };
  // The page zoom keeps the layout width × height CSS pixels while the view
  // paints scale device pixels for each of them.
  webkit_web_view_set_zoom_level(v->web, scale);
  // The web view's size request and the window's size must change together, since the request is a
  // minimum that would keep the window from shrinking.
  gtk_widget_set_size_request(GTK_WIDGET(v->web), px(width), px(height));
  gtk_window_resize(GTK_WINDOW(v->window), px(width), px(height));
  gtk_widget_queue_resize(GTK_WIDGET(v->web));
  // Answered before resize returns, unlike a script or a snapshot, whose replies come from the
  // main loop.
  reply(Result<void>());
}

void ExportViews::capture_png(std::uint64_t id, std::function<void(Result<std::string>)> reply) {
  Impl::View* v = impl_->find(id);
  if (!v) return;
  auto* call = new SnapshotCall{std::move(reply)};
  // The full document is captured, not just the visible part, and on_snapshot_done takes over the
  // call.
  webkit_web_view_get_snapshot(v->web, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot_done, call);
}

void ExportViews::print_pdf(std::uint64_t id, const std::string& pdf_path, bool letter,
                            std::function<void(Result<void>)> reply) {
  Impl::View* v = impl_->find(id);
  if (!v) return;
  GError* err = nullptr;
  // GTK wants the output file as a URI. The conversion fails for a relative path, so pdf_path must
  // be absolute; that error is answered at once.
  char* uri = g_filename_to_uri(pdf_path.c_str(), nullptr, &err);
  if (!uri) {
    reply(make_error("printing the PDF failed: " + error_text(err)));
    g_clear_error(&err);
    return;
  }
  GtkPrintSettings* ps = gtk_print_settings_new();
  gtk_print_settings_set_printer(ps, "Print to File");
  gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPaperSize* paper = gtk_paper_size_new(letter ? GTK_PAPER_NAME_LETTER : GTK_PAPER_NAME_A4);
  // Paper and orientation are set both here and in the page setup below, so that the printer
  // settings and the layout agree.
  gtk_print_settings_set_paper_size(ps, paper);
  gtk_print_settings_set_orientation(ps, GTK_PAGE_ORIENTATION_PORTRAIT);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin})
    set(setup, 18.0, GTK_UNIT_MM);
  gtk_paper_size_free(paper);

  WebKitPrintOperation* op = webkit_print_operation_new(v->web);
  webkit_print_operation_set_print_settings(op, ps);
  webkit_print_operation_set_page_setup(op, setup);
  // The operation keeps its own references to the settings and the setup, so these can be dropped.
  g_object_unref(ps);
  g_object_unref(setup);
  // Wrapped in Once because a failed print emits two signals and the reply must run a single time.
  auto* call = new PrintCall{Once<void>{std::move(reply)}};
  g_signal_connect(op, "failed", G_CALLBACK(on_print_failed), call);
  g_signal_connect(op, "finished", G_CALLBACK(on_print_finished), call);
  // Prints without a dialog. Both handlers are connected before this, so the outcome can't be
  // missed.
  webkit_print_operation_print(op);
}

}  // namespace zv::shell
