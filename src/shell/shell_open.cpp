#include "shell/shell_open.hpp"

#include <gio/gio.h>

#include "platform/dir_list.hpp"
#include "platform/file.hpp"
#include "shell/gobject_ptr.hpp"

namespace zv::shell {
namespace {

std::string take_error(GError* e) {
  GErrorPtr owned(e);
  return e && e->message ? e->message : "the desktop could not open it";
}

// A real folder: a directory that is not a symbolic link.
bool is_real_folder(const std::string& path) {
  auto info = platform::lstat_path_info(path);
  return info && info->kind == platform::FileKind::Directory;
}

GCharPtr file_uri(const std::string& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));  // relative to the current folder
  return GCharPtr(g_file_get_uri(file.get()));
}

Result<void> launch_default(const char* uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &err)) return {};
  return make_error(take_error(err));
}

// The file manager's own interface on the session bus; false when there is
// no bus or no file manager that offers it.
bool show_in_file_manager(const char* folder_uri) {
  GError* err = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  GErrorPtr bus_error(err);
  if (!bus) return false;
  const char* uris[] = {folder_uri, nullptr};
  err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  GErrorPtr call_error(err);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> shell_open(const std::string& target) {
  if (target.find('\0') != std::string::npos)
    return make_error("texts passed to the desktop cannot contain NUL characters");
  if (target.empty()) return make_error(platform::os_error_text(platform::no_such_entry_code()));

  if (is_real_folder(target)) {
    GCharPtr uri = file_uri(target);
    if (show_in_file_manager(uri.get())) return {};
    return launch_default(uri.get());
  }

  // An existing path opens as a file; otherwise a URI (a scheme, a colon,
  // then anything) goes to the desktop as it is.
  const platform::PathStatus st = platform::stat_path(target);
  if (st.error != 0) {
    if (g_uri_is_valid(target.c_str(), G_URI_FLAGS_NONE, nullptr)) return launch_default(target.c_str());
    return make_error(platform::os_error_text(st.error));
  }
  return launch_default(file_uri(target).get());
}

}  // namespace zv::shell
