#pragma once
// The update server's release manifest, the check's answer, and the once-a-day
// throttle of automatic checks through updater.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// One offered release: what the page is told and what the download needs.
struct UpdateRecord {
  std::string version;          // as announced (leading "v"s kept)
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

inline constexpr const char* kPlatformKey = "linux-x86_64";

// The release offered by a reply of the update server: none for 204 and for a
// release that is not newer than current_version; an error for a malformed
// manifest. Package URLs must be https.
Result<std::optional<UpdateRecord>> read_release_manifest(long status, std::string_view body,
                                                          std::string_view current_version);

// RFC 3339 date and time with offset, checked field by field.
bool is_rfc3339(std::string_view text);

// Notes with at least one character that is not Unicode white space.
bool has_visible_text(std::string_view text);

// UpdateInfo of the check's reply.
Json update_info_json(const UpdateRecord& r);

// ---- The throttle.

// The lastCheck of updater.json's text: none when absent or null; an error
// when the text is not exactly one PersistedState object.
Result<std::optional<std::uint64_t>> read_last_check(std::string_view text);

// A check at now is skipped when the last successful one is less than a day
// ago; a last check in the future (the clock was set back) never skips.
bool check_is_throttled(std::uint64_t now, std::optional<std::uint64_t> last_check);

// {"lastCheck":t}
std::string persisted_state_text(std::uint64_t t);

// Whole seconds since 1970 from the system clock; 0 before 1970.
std::uint64_t now_unix_seconds();

}  // namespace zv
