/*
 * Reports which app opens each offered file type and makes this program the default for chosen
 * ones. Status and change requests both go through a DefaultAppBackend, and a change ends by
 * building the same status again. The freedesktop back end works per MIME type, so a file type is
 * first broken down into its MIME types.
 */
#include "default_app.hpp"

#include <algorithm>

namespace zv {

FreedesktopDefaultAppBackend::FreedesktopDefaultAppBackend(platform::XdgDirs dirs, std::string executable)
    : dirs_(std::move(dirs)), executable_(std::move(executable)) {}

std::optional<CurrentDefault> FreedesktopDefaultAppBackend::current_default(const FileType& type) const {
  // The type's first MIME type that has a default speaks for it.
  for (const auto& mime : type.mime) {
    // A MIME type without a default is passed over, so if only the second of two has one, that one
    // decides both the name and the flag.
    auto id = platform::default_app_for(dirs_, mime);
    if (!id) continue;
    return CurrentDefault{platform::desktop_app_name(dirs_, *id), *id == kDesktopId};
  }
  return std::nullopt;
}

// Installs the desktop entry before writing the defaults, because the defaults refer to it by id.
// If the second step fails, the entry stays installed.
Result<void> FreedesktopDefaultAppBackend::set_default(const std::vector<FileType>& types) {
  if (executable_.empty()) return make_error("Couldn't find the program's own executable.");
  // The entry lists the MIME types of all known file types, not just the chosen ones, so its text
  // doesn't depend on the choice.
  auto installed = platform::install_desktop_file(dirs_, kDesktopId, desktop_entry_text(executable_, load_all_file_types()));
  if (!installed) return make_error("Couldn't install the program's desktop entry: " + installed.error());
  std::vector<std::string> mimes;
  for (const auto& t : types)
    for (const auto& m : t.mime) mimes.push_back(m);
  auto r = platform::set_default_apps(dirs_, mimes, kDesktopId);
  if (!r) return make_error("Couldn't write the default apps: " + r.error());
  return {};
}

std::unique_ptr<DefaultAppBackend> make_default_app_backend() {
  return std::make_unique<FreedesktopDefaultAppBackend>(platform::XdgDirs::from_environment(),
                                                        platform::running_executable());
}

std::string desktop_entry_text(const std::string& executable, const std::vector<FileType>& types) {
  std::string mimes;
  std::vector<std::string> seen;
  // Keeps the first mention of each MIME type: text/plain and text/markdown, then text/plain
  // again, give "text/plain;text/markdown;". The format wants a semicolon after each item.
  for (const auto& t : types)
    for (const auto& m : t.mime) {
      if (std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
      seen.push_back(m);
      mimes += m + ";";
    }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zorvane\n"
         "Comment=Edit plain text, Markdown and source code\n"
         "Exec=" + platform::desktop_exec_argument(executable) + " %F\n"
         "Terminal=false\n"
         "Categories=Utility;TextEditor;\n"
         "MimeType=" + mimes + "\n";
}

Json build_default_app_status(const DefaultAppBackend& backend) {
  Json rows = Json::array();
  for (const auto& t : load_offered_file_types()) {
    auto current = backend.current_default(t);
    bool settable = backend.can_set();
    Json row = Json::object();
    row["id"] = t.id;
    row["name"] = t.name;
    row["extensions"] = t.ext;
    row["primary"] = t.is_default;
    row["currentApp"] = current ? Json(current->app) : Json(nullptr);
    // Three answers: null if this back end can't set defaults, false if no default was found,
    // otherwise whether it is this program.
    row["isDefault"] = !settable ? Json(nullptr) : Json(current ? current->is_default : false);
    rows.push_back(std::move(row));
  }
  Json out = Json::object();
  out["platform"] = backend.platform_name();
  out["canSet"] = backend.can_set();
  out["rows"] = std::move(rows);
  return out;
}

Json default_app_status_blocking(const DefaultAppBackend& backend) { return build_default_app_status(backend); }

Result<Json> make_default_app_blocking(const std::vector<std::string>& ids, DefaultAppBackend& backend) {
  auto types = load_offered_file_types();
  if (ids.empty()) return make_error("No file type was chosen.");
  std::vector<FileType> chosen;
  // All ids are looked up before the back end is called, so one unknown id leaves every default
  // unchanged.
  for (const auto& id : ids) {
    auto it = std::find_if(types.begin(), types.end(), [&](const FileType& t) { return t.id == id; });
    if (it == types.end()) return make_error("Unknown file type: " + id);
    chosen.push_back(*it);
  }
  if (auto r = backend.set_default(chosen); !r) return make_error(r.error());
  // Reads the defaults again, so the reply shows what is now in force rather than what was asked
  // for.
  return build_default_app_status(backend);
}

}  // namespace zv
