// A desktop portal serving only the appearance setting, for tests: owns
// org.freedesktop.portal.Desktop on the bus in DBUS_SESSION_BUS_ADDRESS,
// prints "ready" once it does, and for each line "N" read from standard input
// sets color-scheme to N and emits SettingChanged.
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

// Both on_call and on_stdin run from the default main loop on one thread, so this value needs no
// lock.
static guint32 scheme = 0;
static GDBusConnection* conn = NULL;

// GDBus checks a call's argument types against this description before on_call runs, which is why
// on_call can unpack two strings without testing the signature.
static const char* xml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

static void on_call(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  const gchar *ns, *key;
  // The ampersands borrow the strings from params, so they are not freed here.
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (g_strcmp0(ns, "org.freedesktop.appearance") || g_strcmp0(key, "color-scheme")) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "no such setting");
    return;
  }
  GVariant* v = g_variant_new_uint32(scheme);
  // Read wraps its value once more: for scheme 1 it replies with a variant holding a variant
  // holding 1, while ReadOne replies with a variant holding 1 directly.
  if (g_strcmp0(method, "Read") == 0) v = g_variant_new_variant(v);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

static gboolean on_stdin(GIOChannel* ch, GIOCondition cond, gpointer data) {
  gchar* line = NULL;
  // End of input or a read error ends the process, so the helper goes away when whoever feeds it
  // closes the pipe.
  if (g_io_channel_read_line(ch, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) exit(0);
  // Parsing stops at the line end, and a line with no leading number sets 0.
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  g_dbus_connection_emit_signal(conn, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                NULL);
  // Flushed before the line below is printed, so a reader that sees it knows the signal has
  // already been written to the bus connection.
  g_dbus_connection_flush_sync(conn, NULL, NULL);
  printf("set %u\n", scheme);
  // Output to a pipe is buffered in blocks, so without this the reader would wait for the line.
  fflush(stdout);
  return TRUE;
}

static void on_name(GDBusConnection* c, const gchar* name, gpointer data) {
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  // An optional first argument sets the value served before any input arrives.
  if (argc > 1) scheme = (guint32)strtoul(argv[1], NULL, 10);
  GError* err = NULL;
  conn = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &err);
  if (!conn) {
    fprintf(stderr, "fake_portal: %s\n", err->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, NULL);
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the object behind it.
  g_dbus_connection_register_object(conn, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, NULL,
                                    NULL, NULL);
  g_bus_own_name_on_connection(conn, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, NULL,
                               NULL, NULL);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
