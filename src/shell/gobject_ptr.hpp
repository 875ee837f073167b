#pragma once
// GLib and GObject handles owned by unique_ptr: a reference released when the
// owner goes, whatever path it leaves by.
#include <glib-object.h>

#include <memory>

namespace zv::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a *_new result).
template <class T>
GObjectPtr<T> adopt(T* p) {
  return GObjectPtr<T>(p);
}

// Takes a reference of its own.
template <class T>
GObjectPtr<T> retain(T* p) {
  if (p) g_object_ref(p);
  return GObjectPtr<T>(p);
}

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace zv::shell
