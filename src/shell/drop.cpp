/*
 * Turns GTK's drag signals on a web view into drag events for the page. Motion sends enter and
 * then over; a leave is held back for an idle turn, because a drop may follow and cancel it; a
 * drop requests the URI list, whose arrival sends the drop event with its paths. What must last
 * between signals is kept in the window record's drop state. Drags that don't come from another
 * program's files are left to WebKit.
 */
#include "shell/drop.hpp"

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/page_transport.hpp"
#include "shell/shell_core.hpp"
#include "shell/uri.hpp"
#include "util/json.hpp"

namespace zv::shell {
namespace {

constexpr const char* kDragDrop = "zorvane://drag-drop";

// Paths are known only at the drop, so enter carries an empty list and over carries none. A leave
// has no position.
void send_drag(WindowRec& rec, const char* type, const std::vector<std::string>* paths, double x, double y) {
  Json p = Json::object();
  p["type"] = type;
  if (paths) p["paths"] = *paths;
  if (std::string_view(type) != "leave") p["position"] = Json{{"x", x}, {"y", y}};
  if (std::string_view(type) == "enter" && !paths) p["paths"] = Json::array();
  send_event(rec, kDragDrop, to_json_text(p), true);
}

bool external_file_drag(GdkDragContext* dc) {
  // GTK knows the source widget only for drags begun in this program, so a non-null one means an
  // internal drag.
  if (gtk_drag_get_source_widget(dc)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(dc); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

WindowRec* rec_of_view(ShellCore* core, GtkWidget* widget) {
  return core->find_by([&](const WindowRec& w) { return GTK_WIDGET(w.view.get()) == widget; });
}

gboolean cb_drag_motion(GtkWidget* widget, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
  WindowRec* rec = rec_of_view(static_cast<ShellCore*>(data), widget);
  if (!rec || !external_file_drag(dc)) return FALSE;
  gdk_drag_status(dc, GDK_ACTION_COPY, time);
  // The pointer is back over the view, so a leave still waiting was not a real one.
  if (rec->drop.leave_source) {
    g_source_remove(rec->drop.leave_source);
    rec->drop.leave_source = 0;
  }
  if (!rec->drop.inside) {
    rec->drop.inside = true;
    send_drag(*rec, "enter", nullptr, x, y);
  } else {
    send_drag(*rec, "over", nullptr, x, y);
  }
  return TRUE;
}

gboolean cb_leave_later(gpointer data) {
  // The window may have closed while this waited; the weak pointer then gives nothing.
  auto rec = static_cast<std::weak_ptr<WindowRec>*>(data)->lock();
  if (!rec) return G_SOURCE_REMOVE;
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first and nobody removes it
  // a second time.
  rec->drop.leave_source = 0;
  if (rec->drop.inside) {
    rec->drop.inside = false;
    send_drag(*rec, "leave", nullptr, 0, 0);
  }
  return G_SOURCE_REMOVE;
}

void cb_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  WindowRec* rec = rec_of_view(core, widget);
  if (!rec || !rec->drop.inside) return;
  // Stops WebKit's own leave handling, since this drag was never passed to it. A drag not marked
  // inside returns above and still reaches WebKit.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before a drop: wait one turn to tell them apart.
  if (!rec->drop.leave_source)
    rec->drop.leave_source =
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, cb_leave_later, new std::weak_ptr<WindowRec>(core->weak(*rec)),
                        [](gpointer p) { delete static_cast<std::weak_ptr<WindowRec>*>(p); });
}

gboolean cb_drag_drop(GtkWidget* widget, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
  WindowRec* rec = rec_of_view(static_cast<ShellCore*>(data), widget);
  if (!rec || !external_file_drag(dc)) return FALSE;
  // Cancelling the waiting leave keeps the page from seeing leave in place of, or ahead of, the
  // drop.
  if (rec->drop.leave_source) {
    g_source_remove(rec->drop.leave_source);
    rec->drop.leave_source = 0;
  }
  // Marks the coming data as ours and keeps the position, because the data arrives in a later
  // signal.
  rec->drop.pending = true;
  rec->drop.x = x;
  rec->drop.y = y;
  gtk_drag_get_data(widget, dc, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void cb_drag_data_received(GtkWidget* widget, GdkDragContext* dc, gint, gint, GtkSelectionData* sd, guint,
                           guint time, gpointer data) {
  WindowRec* rec = rec_of_view(static_cast<ShellCore*>(data), widget);
  if (!rec || !rec->drop.pending) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  rec->drop.pending = false;
  rec->drop.inside = false;
  const guchar* raw = gtk_selection_data_get_data(sd);
  gint len = gtk_selection_data_get_length(sd);
  std::vector<std::string> paths;
  if (raw && len > 0) paths = uri::paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), len));
  // Success is reported only if some path was read. The FALSE tells the source not to delete its
  // files, as this is a copy.
  gtk_drag_finish(dc, !paths.empty(), FALSE, time);
  send_drag(*rec, "drop", &paths, rec->drop.x, rec->drop.y);
}

}  // namespace

// The record is looked up by widget in each handler, so core must outlive the view's signals.
void connect_file_drops(ShellCore& core, WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(cb_drag_motion), &core);
  g_signal_connect(view, "drag-leave", G_CALLBACK(cb_drag_leave), &core);
  g_signal_connect(view, "drag-drop", G_CALLBACK(cb_drag_drop), &core);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(cb_drag_data_received), &core);
}

}  // namespace zv::shell
