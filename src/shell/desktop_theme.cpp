/*
 * Copies the desktop's colour scheme into GTK's dark-theme setting, at start and on later changes.
 * Following starts by saving GTK's own preference, then connects to the session bus without
 * blocking; once connected, it subscribes to changes and asks the portal for the current value.
 * Both the answer and the change signals end in the same function that writes the setting. The
 * callbacks share one static state instead of passing it along.
 */
#include "shell/desktop_theme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace zv::shell {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct State {
  // Null until following has begun, which is also how a repeated start is recognised.
  GtkSettings* settings = nullptr;
  gboolean desktop_dark = FALSE;  // GTK's own preference, before the portal spoke
  GDBusConnection* bus = nullptr;
};

State& state() {
  static State s;
  return s;
}

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
void apply_scheme(guint32 scheme) {
  State& s = state();
  // A scheme of 0, or a number not known here, falls back to the preference saved at start, so "no
  // preference" undoes an earlier forced dark or light.
  gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : s.desktop_dark;
  gboolean now = FALSE;
  g_object_get(s.settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if (now != dark) g_object_set(s.settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// Read wraps the value in one more variant than ReadOne; both are accepted.
bool scheme_of(GVariant* v, guint32* out) {
  // Takes its own reference so that the loop can release each wrapper as it steps inward. The
  // caller still owns v.
  GVariant* cur = g_variant_ref(v);
  for (int depth = 0; depth < 4 && g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* inner = g_variant_get_variant(cur);
    g_variant_unref(cur);
    cur = inner;
  }
  bool ok = g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32);
  if (ok) *out = g_variant_get_uint32(cur);
  g_variant_unref(cur);
  return ok;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // ns and key point into params and aren't freed; value is a new reference and is released below.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  guint32 scheme = 0;
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0 && scheme_of(value, &scheme)) apply_scheme(scheme);
  g_variant_unref(value);
}

void read_scheme(const char* method);

void on_read(GObject* source, GAsyncResult* res, gpointer data) {
  // Non-null data marks a ReadOne call. The retry with Read passes null, so it can't retry again.
  const bool read_one = data != nullptr;
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
  if (!reply) {
    // Older portals have only Read; no portal at all leaves GTK's own setting.
    if (read_one && g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) read_scheme("Read");
    g_error_free(err);
    return;
  }
  GVariant* value = nullptr;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
    g_variant_get(reply, "(v)", &value);
    guint32 scheme = 0;
    if (scheme_of(value, &scheme)) apply_scheme(scheme);
    g_variant_unref(value);
  }
  g_variant_unref(reply);
}

void read_scheme(const char* method) {
  State& s = state();
  const bool read_one = std::string(method) == "ReadOne";
  // No auto-start means that asking doesn't launch a portal. A reply of another type than "(v)"
  // arrives as an error, as does a silence of 5000 ms.
  g_dbus_connection_call(s.bus, kPortal, kPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_read,
                         read_one ? GINT_TO_POINTER(1) : nullptr);
}

void on_bus(GObject*, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_finish(res, &err);
  if (!bus) {
    g_error_free(err);
    return;
  }
  State& s = state();
  s.bus = bus;  // kept for the program's life, with its subscription
  // Subscribing comes before the first read, so a change made between the two isn't missed.
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, kNamespace,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  read_scheme("ReadOne");
}

// Only a bus that is already there: connecting must never start a daemon of its own.
bool session_bus_known() {
  if (const char* addr = g_getenv("DBUS_SESSION_BUS_ADDRESS"); addr && *addr) return true;
  const char* runtime = g_get_user_runtime_dir();
  if (!runtime) return false;
  gchar* path = g_build_filename(runtime, "bus", nullptr);
  const bool there = g_file_test(path, G_FILE_TEST_EXISTS);
  g_free(path);
  return there;
}

}  // namespace

void follow_desktop_theme() {
  State& s = state();
  if (s.settings) return;
  // Without a default screen there are no settings yet; the state then stays empty and a later
  // call can try again.
  s.settings = gtk_settings_get_default();
  if (!s.settings) return;
  g_object_ref(s.settings);
  // Must be saved before the portal's first answer can overwrite the same property.
  g_object_get(s.settings, "gtk-application-prefer-dark-theme", &s.desktop_dark, nullptr);
  if (session_bus_known()) g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace zv::shell
