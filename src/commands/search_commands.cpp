/*
 * Translates between JSON and the search types in both directions. The two work functions run a
 * search or a replacement, pass an error on and hand a success to the reply writers; the record
 * readers decode the options and the resume position by field index into a local struct, and
 * return it only if the whole read succeeded.
 */
#include "commands/search_commands.hpp"

#include <array>

#include "util/json_read.hpp"

namespace zv {
namespace {

constexpr std::string_view kOptionsRecord = "struct SearchOptions";
constexpr std::string_view kResumeRecord = "struct SearchResume";
// A name's position in its list is the field index that the readers and the match functions use,
// so the order here must agree with the selections below.
constexpr std::array<std::string_view, 3> kOptionsFields = {"isRegex", "caseSensitive", "wholeWord"};
constexpr std::array<std::string_view, 2> kResumeFields = {"line", "column"};

}  // namespace

// Scans the list with exact, case-sensitive comparison: "wholeWord" gives 2, "wholeword" gives
// none.
std::optional<std::size_t> match_search_options_field(std::string_view key) {
  for (std::size_t i = 0; i < kOptionsFields.size(); ++i)
    if (kOptionsFields[i] == key) return i;
  return std::nullopt;
}

std::optional<std::size_t> match_search_resume_field(std::string_view key) {
  for (std::size_t i = 0; i < kResumeFields.size(); ++i)
    if (kResumeFields[i] == key) return i;
  return std::nullopt;
}

Result<std::uint64_t> next_u64_value(const Json* pending) {
  // A null pointer means no value was pending; a JSON null is a value and goes on to the number
  // reader.
  if (pending == nullptr) return make_error("value is missing");
  return read_json_u64(*pending);
}

Result<SearchOptions> read_search_options(const Json& v) {
  SearchOptions o{};
  auto r = read_record(v, RecordShape::exact(kOptionsRecord, kOptionsFields),
                       [&](std::size_t i, const Json& value) -> Result<void> {
                         auto b = read_json_bool(value);
                         if (!b) return std::move(b).take_error();
                         (i == 0 ? o.is_regex : i == 1 ? o.case_sensitive : o.whole_word) = *b;
                         return {};
                       });
  if (!r) return std::move(r).take_error();
  return o;
}

Result<SearchResume> read_search_resume(const Json& v) {
  SearchResume out{};
  auto r = read_record(v, RecordShape::exact(kResumeRecord, kResumeFields),
                       [&](std::size_t i, const Json& value) -> Result<void> {
                         auto n = read_json_u64(value);
                         if (!n) return std::move(n).take_error();
                         (i == 0 ? out.line : out.column) = *n;
                         return {};
                       });
  if (!r) return std::move(r).take_error();
  return out;
}

Json search_resume_json(const SearchResume& r) { return Json{{"line", r.line}, {"column", r.column}}; }

Json search_file_result_json(const SearchFileResult& r) {
  // Starts as an array so that a page without hits gives [] and not null.
  Json matches = Json::array();
  for (const SearchMatch& m : r.matches) {
    matches.push_back(Json{{"start", m.start}, {"end", m.end}, {"line", m.line}, {"column", m.column},
                           {"lenUtf16", m.len_utf16}});
  }
  Json out = Json::object();
  out["matches"] = std::move(matches);
  // Both next keys are written even when there is nothing to continue from, as null, so the reply
  // has the same keys each time.
  out["nextOffset"] = r.next_offset ? Json(*r.next_offset) : Json(nullptr);
  out["nextResume"] = r.next_resume ? search_resume_json(*r.next_resume) : Json(nullptr);
  return out;
}

Json replace_result_json(const ReplaceResult& r) {
  Json out = Json::object();
  out["content"] = r.content;
  out["replacedCount"] = r.replaced_count;
  out["nextMatchOffset"] = r.next_match_offset ? Json(*r.next_match_offset) : Json(nullptr);
  return out;
}

Result<Json> search_file_work(const std::string& path, std::string_view query, const SearchOptions& options,
                              std::uint64_t start_offset, std::uint64_t max_matches,
                              std::optional<SearchResume> resume) {
  auto r = search_mapped_file(path, query, options, start_offset, max_matches, resume);
  if (!r) return std::move(r).take_error();
  return search_file_result_json(*r);
}

Result<Json> replace_in_buffer_work(std::string content, std::string_view query, const SearchOptions& options,
                                    std::string_view replacement, std::uint64_t start_at, bool replace_all) {
  // The content is taken by value and moved on, so a large buffer the caller moves in is not
  // copied here.
  auto r = replace_matches(std::move(content), query, options, replacement, start_at, replace_all);
  if (!r) return std::move(r).take_error();
  return replace_result_json(*r);
}

}  // namespace zv
