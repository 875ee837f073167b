#pragma once
// The compiled-in configuration the window shell is built from.
#include <string>
#include <vector>

#include "shell/asset_store.hpp"
#include "shell/permissions.hpp"
#include "util/result.hpp"

namespace zv {

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the page origin
  std::string title;
  double width = 0, height = 0;          // inner size, logical pixels
  double min_width = 0, min_height = 0;  // of the page area
};

struct PackageInfo {
  std::string name;
  std::string version;
  int major = 0, minor = 0, patch = 0;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the single-instance lock and socket
  std::vector<WindowConfig> windows;
  bool asset_protocol = true;  // local images for the page
};

struct AppContext {
  AppConfig config;
  EmbeddedAssetStore assets;
  PackageInfo package;
  PagePermissionSet permissions;
};

// Names the single-instance lock and socket: builds with the same identifier
// join one running instance.
inline constexpr const char* kAppIdentifier = "org.zorvane.app";
inline constexpr const char* kPageScheme = "zorvane";
inline constexpr const char* kPageHost = "localhost";   // zorvane://localhost/index.html
inline constexpr const char* kAssetHost = "asset";      // zorvane://asset/<path, percent-encoded>
inline constexpr const char* kExportLabelPrefix = "zorvane-export-";

// "zorvane://localhost/": the only origin allowed to call anything.
inline std::string page_origin() { return std::string(kPageScheme) + "://" + kPageHost + "/"; }
inline bool is_export_label(const std::string& label) { return label.starts_with(kExportLabelPrefix); }

// Everything is a compile-time constant; an error means the compiled data is
// broken (a version that is not a semantic version, say).
Result<AppContext> build_app_context(EmbeddedAssetStore assets);

// An editor window of the configured size for any label and page address.
WindowConfig editor_window_config(std::string label, std::string url);

}  // namespace zv
