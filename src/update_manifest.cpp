/*
 * Turns the update server's reply into no update, an UpdateRecord or an error, and writes and
 * reads the small JSON texts around a check. read_release_manifest goes in a fixed order: status,
 * JSON shape, both versions, optional fields, package location, and last the version comparison. A
 * malformed manifest is therefore an error even when its release is not newer. The functions share
 * no state and report bad input through Result or a bool.
 */
#include "update_manifest.hpp"

#include <chrono>

#include "semver.hpp"
#include "util/json_read.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

constexpr const char* kInvalidManifest = "Could not fetch a valid release JSON from the remote";

Error invalid(const std::string& detail) { return make_error(std::string(kInvalidManifest) + ": " + detail); }

const Json* member(const Json& obj, std::string_view key) { return find_member(obj, key); }

// Absent and null both give an empty optional, and any other non-string is an error. Callers
// therefore test the Result first and the optional second.
Result<std::optional<std::string>> optional_text(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid("`" + std::string(key) + "` is not a string");
  return std::optional<std::string>(v->get<std::string>());
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Checks neither digits nor overflow: is_rfc3339 passes two or four characters that all_digits has
// accepted. "07" gives 0 * 10 + 7 = 7.
int num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // Refuses a bare scheme with nothing after it, and keeps the loop's index inside url.
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

}  // namespace

bool is_rfc3339(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (t.size() < 20) return false;
  // The length check makes indexes up to 18 valid: 19 characters of date and time, then at least
  // one for the zone.
  if (!all_digits(t.substr(0, 4)) || t[4] != '-' || !all_digits(t.substr(5, 2)) || t[7] != '-' ||
      !all_digits(t.substr(8, 2)))
    return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!all_digits(t.substr(11, 2)) || t[13] != ':' || !all_digits(t.substr(14, 2)) || t[16] != ':' ||
      !all_digits(t.substr(17, 2)))
    return false;
  int year = num(t.substr(0, 4)), month = num(t.substr(5, 2)), day = num(t.substr(8, 2));
  int hour = num(t.substr(11, 2)), minute = num(t.substr(14, 2)), second = num(t.substr(17, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024 and 2000 give February 29 days; 1900 divides by 100 but not by 400, so it stays at 28.
  // The month must be checked first, as it indexes the table.
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // Second 60 is let through for leap seconds, at whatever hour and minute it is given.
  if (day < 1 || day > days || hour > 23 || minute > 59 || second > 60) return false;
  // Index 19 is the first character after the seconds. In "2024-02-29T12:00:00.25+01:00" it is the
  // dot, j stops at 22, and the zone is the six characters "+01:00".
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    std::size_t j = i + 1;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    // A dot needs at least one digit after it.
    if (j == i + 1) return false;
    i = j;
  }
  std::string_view zone = t.substr(i);
  if (zone == "Z" || zone == "z") return true;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !all_digits(zone.substr(1, 2)) || zone[3] != ':' ||
      !all_digits(zone.substr(4, 2)))
    return false;
  return num(zone.substr(1, 2)) <= 23 && num(zone.substr(4, 2)) <= 59;
}

// Decodes just enough UTF-8 to recognise white space, all of which fits in three bytes. Four-byte
// sequences, stray continuation bytes and sequences cut off at the end count as visible. For
// example, C2 A0 gives (2 << 6) | 0x20 = 0xA0, a no-break space, so the scan moves on two bytes.
bool has_visible_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6 && i + 1 < s.size()) { cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu); n = 2; }
    else if ((c >> 4) == 14 && i + 2 < s.size()) { cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu); n = 3; }
    else return true;
    bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                 (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
                 cp == 0x3000;
    if (!space) return true;
    i += n;
  }
  return false;
}

Result<std::optional<UpdateRecord>> read_release_manifest(long status, std::string_view body,
                                                          std::string_view current_version) {
  using Found = std::optional<UpdateRecord>;
  // Must come before the 2xx test, which 204 would pass, leaving an empty body to be parsed as
  // JSON.
  if (status == 204) return Found();
  if (status < 200 || status > 299) return invalid("the server answered with status " + std::to_string(status));
  auto doc = parse_strict_json(body, kMaxJsonDepth);
  if (!doc) return invalid(doc.error());
  if (!doc->is_object()) return invalid("the reply is not a JSON object");
  UpdateRecord r;
  r.current_version = std::string(current_version);
  const Json* version = member(*doc, "version");
  // "name" is a fallback for an absent "version" only; a "version" that is null or a number is an
  // error.
  if (!version) version = member(*doc, "name");
  if (!version || !version->is_string()) return invalid("`version` is missing or not a string");
  r.version = version->get<std::string>();
  auto announced = parse_semver(r.version);
  if (!announced) return invalid("`" + r.version + "` is not a semantic version");
  auto running = parse_semver(current_version);
  if (!running) return make_error("The running version `" + std::string(current_version) + "` is not a semantic version");

  auto notes = optional_text(*doc, "notes");
  if (!notes) return std::move(notes).take_error();
  r.notes = std::move(*notes);
  auto date = optional_text(*doc, "pub_date");
  if (!date) return std::move(date).take_error();
  if (*date && !is_rfc3339(**date)) return make_error("invalid value for `pub_date`: " + **date);
  r.pub_date = std::move(*date);

  const Json* platforms = member(*doc, "platforms");
  // A non-null "platforms" decides where the package comes from: the top-level "url" and
  // "signature" are then not read, even when this platform has no entry.
  if (platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return invalid("`platforms` is not an object");
    const Json* entry = member(*platforms, kPlatformKey);
    if (!entry)
      return make_error(std::string("None of the fallback platforms `[\"") + kPlatformKey +
                        "\"]` were found in the response `platforms` object");
    if (!entry->is_object()) return invalid("the platform entry is not an object");
    const Json* url = member(*entry, "url");
    const Json* sig = member(*entry, "signature");
    if (!url || !url->is_string()) return invalid("the platform entry has no `url`");
    if (!sig || !sig->is_string()) return invalid("the platform entry has no `signature`");
    r.url = url->get<std::string>();
    r.signature = sig->get<std::string>();
  } else {
    const Json* url = member(*doc, "url");
    const Json* sig = member(*doc, "signature");
    if (!url || url->is_null()) return make_error("the `url` field was not set on the updater response");
    if (!sig || sig->is_null()) return make_error("the `signature` field was not set on the updater response");
    if (!url->is_string() || !sig->is_string()) return invalid("`url` and `signature` must be strings");
    r.url = url->get<std::string>();
    r.signature = sig->get<std::string>();
  }
  // Checked before the versions are compared, so a plain http URL is an error even for an old
  // release.
  if (!is_https_url(r.url)) return make_error("The update package URL must use https: " + r.url);
  // Zero counts as not newer, so an equal version gives no update.
  if (compare_semver(*announced, *running) <= 0) return Found();
  return Found(std::move(r));
}

Json update_info_json(const UpdateRecord& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["currentVersion"] = r.current_version;
  // Notes made of white space alone are sent as null. The URL and signature are left out of this
  // reply.
  j["notes"] = r.notes && has_visible_text(*r.notes) ? Json(*r.notes) : Json(nullptr);
  j["pubDate"] = r.pub_date ? Json(*r.pub_date) : Json(nullptr);
  return j;
}

Result<std::optional<std::uint64_t>> read_last_check(std::string_view text) {
  using Last = std::optional<std::uint64_t>;
  auto doc = parse_strict_json(text, 8);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return make_error(invalid_type_reason(*doc, "struct PersistedState"));
  Last last;
  bool seen = false;
  // Other keys are ignored. seen is set before the null test, so a null lastCheck also counts as
  // the first occurrence and a second one is an error.
  for (const auto& [key, value] : doc->items()) {
    if (key != "lastCheck") continue;
    if (seen) return make_error(duplicate_field_reason("lastCheck"));
    seen = true;
    if (value.is_null()) continue;
    auto v = read_json_u64(value);
    if (!v) return std::move(v).take_error();
    last = *v;
  }
  return last;
}

bool check_is_throttled(std::uint64_t now, std::optional<std::uint64_t> last_check) {
  // now >= *last_check must come first, because the unsigned subtraction would wrap for a later
  // last check. With a last check at 1000, 87399 is throttled (difference 86399) and 87400 is not.
  return last_check && now >= *last_check && now - *last_check < 86400;
}

std::string persisted_state_text(std::uint64_t t) { return "{\"lastCheck\":" + std::to_string(t) + "}"; }

std::uint64_t now_unix_seconds() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A negative count would become a huge value in the cast, so it is clamped first.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace zv
