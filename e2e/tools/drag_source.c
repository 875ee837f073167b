/* A drag from another program, for the end-to-end tests: shows a small
 * window offering FILE as text/uri-list, then drives the real pointer with
 * XTest (press on the window, move to X,Y on the screen, release), so the
 * program under test sees an ordinary drag and drop between two X clients.
 * Usage: drag_source FILE X Y   (exits 0 after the drag ended) */
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

static gchar* uri;
static int tx, ty, step;
static const int sx = 1350, sy = 900, moves = 12;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* sd, guint info, guint time, gpointer d) {
  gchar* uris[] = {uri, NULL};
  gtk_selection_data_set_uris(sd, uris);
}

static void on_end(GtkWidget* w, GdkDragContext* c, gpointer d) {
  g_timeout_add(300, (GSourceFunc)gtk_main_quit, NULL);
}

static gboolean tick(gpointer d) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  if (step == 0) {
    XTestFakeMotionEvent(dpy, -1, sx, sy, 0);
  } else if (step == 1) {
    XTestFakeButtonEvent(dpy, 1, True, 0);
  } else if (step <= moves + 1) {
    int i = step - 1;
    XTestFakeMotionEvent(dpy, -1, sx + (tx - sx) * i / moves, sy + (ty - sy) * i / moves, 0);
  } else if (step == moves + 4) {
    XTestFakeButtonEvent(dpy, 1, False, 0);
  } else if (step > moves + 80) {
    gtk_main_quit(); /* the drag never ended */
    return G_SOURCE_REMOVE;
  }
  XFlush(dpy);
  step++;
  return G_SOURCE_CONTINUE;
}

static gboolean start(gpointer d) {
  g_timeout_add(60, tick, NULL);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  gtk_init(&argc, &argv);
  uri = g_filename_to_uri(argv[1], NULL, NULL);
  tx = atoi(argv[2]);
  ty = atoi(argv[3]);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 100, 100);
  gtk_window_move(GTK_WINDOW(win), sx - 50, sy - 50);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetList* targets = gtk_target_list_new(NULL, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  gtk_widget_show_all(win);
  /* Let the window map first, then one step every 60 ms. */
  g_timeout_add(600, start, NULL);
  gtk_main();
  return 0;
}
