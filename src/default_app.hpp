#pragma once
// Which app opens each offered file type, and making this program the default
// for some of them, through a platform back end chosen at build time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_types.hpp"
#include "platform/mimeapps.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct CurrentDefault {
  std::string app;  // display name
  bool is_default;  // that app is this program
};

class DefaultAppBackend {
 public:
  virtual ~DefaultAppBackend() = default;
  virtual std::string platform_name() const = 0;
  virtual bool can_set() const = 0;
  virtual std::optional<CurrentDefault> current_default(const FileType& type) const = 0;
  virtual Result<void> set_default(const std::vector<FileType>& types) = 0;
};

// The program's desktop entry id.
inline constexpr const char* kDesktopId = "org.zorvane.app.desktop";

// Reads the default per MIME type from the mimeapps.list files; sets it by
// installing (or finding) our .desktop file and writing the user's list.
class FreedesktopDefaultAppBackend : public DefaultAppBackend {
 public:
  FreedesktopDefaultAppBackend(platform::XdgDirs dirs, std::string executable);
  std::string platform_name() const override { return "linux"; }
  bool can_set() const override { return true; }
  std::optional<CurrentDefault> current_default(const FileType& type) const override;
  Result<void> set_default(const std::vector<FileType>& types) override;

 private:
  platform::XdgDirs dirs_;
  std::string executable_;
};

// The back end of this build, from the environment.
std::unique_ptr<DefaultAppBackend> make_default_app_backend();

// The desktop entry text, its MimeType= from every listed type.
std::string desktop_entry_text(const std::string& executable, const std::vector<FileType>& types);

Json build_default_app_status(const DefaultAppBackend& backend);
Json default_app_status_blocking(const DefaultAppBackend& backend);
Result<Json> make_default_app_blocking(const std::vector<std::string>& ids, DefaultAppBackend& backend);

}  // namespace zv
