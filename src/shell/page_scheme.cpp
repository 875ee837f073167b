/*
 * Answers requests for the page's own URI scheme, either from the assets kept in memory or from
 * image files on disk. The callback parses the address and picks the source by host; both sources
 * end in one helper that sends a stream with its type and size, and refusals end in a matching
 * error helper. A separate idle task loads the first page files into the asset store early, so the
 * requests that follow find them ready.
 */
#include "shell/page_scheme.hpp"

#include <gio/gunixinputstream.h>

#include <string>
#include <vector>

#include "platform/served_file.hpp"
#include "shell/asset_store.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/shell_core.hpp"
#include "shell/startup_probe.hpp"
#include "shell/uri.hpp"

namespace zv::shell {
namespace {

void finish_error(WebKitURISchemeRequest* req, GIOErrorEnum code, const char* msg) {
  GErrorPtr e(g_error_new_literal(G_IO_ERROR, code, msg));
  webkit_uri_scheme_request_finish_error(req, e.get());
}

void finish_stream(WebKitURISchemeRequest* req, GInputStream* stream, gint64 size, const std::string& type,
                   SoupMessageHeaders* headers) {
  auto resp = adopt(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_content_type(resp.get(), type.c_str());
  webkit_uri_scheme_response_set_status(resp.get(), 200, "OK");
  if (headers) webkit_uri_scheme_response_set_http_headers(resp.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

void serve_asset(const AppContext& ctx, WebKitURISchemeRequest* req, std::string_view path) {
  auto key = uri::percent_decode(path);
  // The key keeps its leading slash, as in /index.html. A path that cannot be decoded and an
  // unknown asset get the same not-found answer.
  SharedBytes bytes = key ? ctx.assets.shared(*key) : nullptr;
  if (!bytes) return finish_error(req, G_IO_ERROR_NOT_FOUND, "not found");
  std::string type = content_type_for(*key, *bytes);
  auto size = static_cast<gint64>(bytes->size());
  // The stream reads the kept bytes in place; it holds them while it lives.
  auto* hold = new SharedBytes(bytes);
  // The heap copy of the shared pointer is the stream's hold on the bytes; GLib deletes it when
  // the last user of the GBytes is gone.
  GBytes* gb = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                          [](gpointer p) { delete static_cast<SharedBytes*>(p); }, hold);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(gb));
  g_bytes_unref(gb);
  finish_stream(req, stream.get(), size, type, nullptr);
}

// Gets the path without its first slash: %2Fhome%2Fu%2Fa.png decodes to /home/u/a.png, and a
// relative path is refused. The type is judged by name before the file is opened, so a path with
// no image type is never opened at all.
void serve_local_image(WebKitURISchemeRequest* req, std::string_view encoded) {
  auto path = uri::percent_decode(encoded);
  if (!path || path->empty() || (*path)[0] != '/') return finish_error(req, G_IO_ERROR_INVALID_ARGUMENT, "not a path");
  std::string type = image_type_for(*path);
  if (type.empty()) return finish_error(req, G_IO_ERROR_PERMISSION_DENIED, "only images are served");
  auto opened = platform::open_served_file(*path);
  if (!opened.file) {
    if (opened.refusal == platform::ServeRefusal::NotRegular)
      return finish_error(req, G_IO_ERROR_PERMISSION_DENIED, "not a regular file");
    return finish_error(req, G_IO_ERROR_NOT_FOUND, "cannot open the file");
  }
  auto size = static_cast<gint64>(opened.file->size);
  // Releasing the descriptor hands it to the stream, and TRUE makes the stream close it. The owner
  // here must not close it as well.
  auto stream = adopt(g_unix_input_stream_new(opened.file->fd.release(), TRUE));
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type comes from the file name, and nosniff tells the engine to keep to it. With no-store,
  // an image edited on disk is read afresh on the next request.
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  finish_stream(req, stream.get(), size, type, h);
}

void cb_scheme(WebKitURISchemeRequest* req, gpointer data) {
  const AppContext& ctx = static_cast<ShellCore*>(data)->ctx;
  const char* address = webkit_uri_scheme_request_get_uri(req);
  auto target = uri::parse_scheme_uri(address ? address : "", kPageScheme);
  if (!target) return finish_error(req, G_IO_ERROR_INVALID_ARGUMENT, "malformed address");
  std::string_view path_only = strip_query(target->path);
  // Runs before the host and permission checks, so refused requests are reported to the probe too.
  probe_request(path_only);
  if (target->host == kAssetHost) {
    // Disk access depends on this setting; the page's own assets are served either way.
    if (!ctx.config.asset_protocol) return finish_error(req, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    return serve_local_image(req, path_only.substr(1));
  }
  if (target->host != kPageHost) return finish_error(req, G_IO_ERROR_NOT_FOUND, "not found");
  serve_asset(ctx, req, path_only);
}

}  // namespace

void warm_page_files(const AppContext& ctx) {
  // Low priority: the window's own events go first; the web process takes
  // about 100 ms to ask for the page, and this takes a few.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        const auto& assets = static_cast<const AppContext*>(data)->assets;
        // The returned bytes are dropped, since the calls are made for what the store keeps.
        // Without an index page there is nothing to warm. The context is passed by address and
        // must still exist when the idle task runs.
        if (SharedBytes html = assets.shared("/index.html"))
          for (const auto& file : page_file_references({reinterpret_cast<const char*>(html->data()), html->size()}))
            assets.shared(file);
        return G_SOURCE_REMOVE;
      },
      const_cast<AppContext*>(&ctx), nullptr);
}

void register_page_scheme(ShellCore& core, WebKitWebContext* web) {
  // The web context keeps a raw pointer to core and has no destroy callback for it, so core must
  // live as long as requests can arrive.
  webkit_web_context_register_uri_scheme(web, kPageScheme, cb_scheme, &core, nullptr);
  // A secure scheme is not treated as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), kPageScheme);
}

}  // namespace zv::shell
