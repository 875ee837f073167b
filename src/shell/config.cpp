/*
 * Builds the application's context from constants and refuses it when they don't hold together.
 * The package record copies its name and version from the configuration, so the two agree, and the
 * asset store must contain /index.html, the page the main window opens.
 */
#include "shell/config.hpp"

#include <charconv>

namespace zv {
namespace {

// Reads exactly three dot-separated numbers: "0.1.8" gives 0, 1 and 8, while "0.01.8", "1.2" and
// "1.2.3-beta" are refused. A refusal can leave earlier parts already written to p.
bool parse_semver(const std::string& v, PackageInfo& p) {
  const char* s = v.data();
  const char* e = s + v.size();
  int* parts[3] = {&p.major, &p.minor, &p.patch};
  for (int i = 0; i < 3; ++i) {
    if (s == e || (*s == '0' && s + 1 != e && s[1] != '.')) return false;  // no leading zeros
    auto r = std::from_chars(s, e, *parts[i]);
    if (r.ec != std::errc() || r.ptr == s) return false;
    s = r.ptr;
    if (i < 2) {
      if (s == e || *s != '.') return false;
      ++s;
    }
  }
  return s == e;
}

}  // namespace

WindowConfig editor_window_config(std::string label, std::string url) {
  // The values go in by position, so their order must follow WindowConfig's fields.
  return WindowConfig{std::move(label), std::move(url), "Zorvane", 1100, 720, 480, 320};
}

Result<AppContext> build_app_context(EmbeddedAssetStore assets) {
  AppContext ctx;
  ctx.config.product_name = "Zorvane";
  ctx.config.version = "0.1.8";
  ctx.config.identifier = kAppIdentifier;
  ctx.config.windows.push_back(editor_window_config("main", "index.html"));
  ctx.package.name = ctx.config.product_name;
  ctx.package.version = ctx.config.version;
  ctx.package.package_name = "zorvane";
  ctx.package.description = "An editor that opens files of many gigabytes at once and edits and saves them safely.";
  if (!parse_semver(ctx.package.version, ctx.package))
    return make_error("the compiled-in version " + ctx.package.version + " is not a semantic version");
  if (!assets.contains("/index.html")) return make_error("the compiled-in page has no /index.html");
  ctx.assets = assets;
  ctx.permissions = default_permission_set();
  return ctx;
}

}  // namespace zv
