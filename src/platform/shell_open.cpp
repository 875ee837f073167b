#include "platform/shell_open.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/dir_list.hpp"

namespace zv::platform {
namespace {

template <class T>
struct GFree {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GObj = std::unique_ptr<T, GFree<T>>;
struct GStr {
  void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GStr>;

std::string take_error(GError* e) {
  std::string text = e && e->message ? e->message : "the desktop could not open it";
  if (e) g_error_free(e);
  return text;
}

// A real folder: a directory that is not a symbolic link.
bool is_real_folder(const std::string& path) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0) return false;
  return S_ISDIR(lst.st_mode);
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
  GObj<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  const char* uris[] = {folder_uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!reply) {
    if (err) g_error_free(err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> shell_open(const std::string& target) {
  if (target.find('\0') != std::string::npos)
    return make_error("texts passed to the desktop cannot contain NUL characters");
  if (target.empty()) return make_error(os_error_text(ENOENT));

  if (is_real_folder(target)) {
    GObj<GFile> file(g_file_new_for_path(target.c_str()));  // relative to the current folder
    GText uri(g_file_get_uri(file.get()));
    if (show_in_file_manager(uri.get())) return {};
    return launch_default(uri.get());
  }

  // An existing path opens as a file; otherwise a URI (a scheme, a colon,
  // then anything) goes to the desktop as it is.
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    const int e = errno;
    if (g_uri_is_valid(target.c_str(), G_URI_FLAGS_NONE, nullptr)) return launch_default(target.c_str());
    return make_error(os_error_text(e));
  }
  GObj<GFile> file(g_file_new_for_path(target.c_str()));
  GText uri(g_file_get_uri(file.get()));
  return launch_default(uri.get());
}

}  // namespace zv::platform
