#include "commands/search_commands.hpp"

#include <array>

#include "util/json_read.hpp"

namespace zv {
namespace {

constexpr std::string_view kOptionsRecord = "struct SearchOptions";
constexpr std::string_view kResumeRecord = "struct SearchResume";
constexpr std::array<std::string_view, 3> kOptionsFields = {"isRegex", "caseSensitive", "wholeWord"};
constexpr std::array<std::string_view, 2> kResumeFields = {"line", "column"};

std::string with_elements(std::string_view record, std::size_t n) {
  return std::string(record) + " with " + std::to_string(n) + " elements";
}

// Reads a record the way the page may send it: an object (members by name,
// each at most once, others skipped) or an array with exactly the fields in
// order. Type errors come in the order the values are met.
template <std::size_t N, class T, class Match, class ReadField>
Result<T> read_record(const Json& v, std::string_view record, const std::array<std::string_view, N>& names,
                      Match match, ReadField read_field) {
  T out{};
  if (v.is_array()) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n && i < N; ++i) {
      auto r = read_field(out, i, &v[i]);
      if (!r) return std::move(r).take_error();
    }
    if (n != N) return make_error(invalid_length_reason(n, with_elements(record, N)));
    return out;
  }
  if (!v.is_object()) return make_error(invalid_type_reason(v, record));
  std::array<bool, N> seen{};
  for (const auto& [key, value] : v.items()) {
    const auto field = match(key);
    if (!field) continue;
    if (seen[*field]) return make_error(duplicate_field_reason(names[*field]));
    seen[*field] = true;
    auto r = read_field(out, *field, &value);
    if (!r) return std::move(r).take_error();
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!seen[i]) return make_error(missing_field_reason(names[i]));
  return out;
}

}  // namespace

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
  if (pending == nullptr) return make_error("value is missing");
  return read_json_u64(*pending);
}

Result<SearchOptions> read_search_options(const Json& v) {
  return read_record<3, SearchOptions>(
      v, kOptionsRecord, kOptionsFields, match_search_options_field,
      [](SearchOptions& o, std::size_t i, const Json* value) -> Result<void> {
        auto b = read_json_bool(*value);
        if (!b) return std::move(b).take_error();
        (i == 0 ? o.is_regex : i == 1 ? o.case_sensitive : o.whole_word) = *b;
        return {};
      });
}

Result<SearchResume> read_search_resume(const Json& v) {
  return read_record<2, SearchResume>(
      v, kResumeRecord, kResumeFields, match_search_resume_field,
      [](SearchResume& r, std::size_t i, const Json* value) -> Result<void> {
        auto n = next_u64_value(value);
        if (!n) return std::move(n).take_error();
        (i == 0 ? r.line : r.column) = *n;
        return {};
      });
}

Json search_resume_json(const SearchResume& r) { return Json{{"line", r.line}, {"column", r.column}}; }

Json search_file_result_json(const SearchFileResult& r) {
  Json matches = Json::array();
  for (const SearchMatch& m : r.matches) {
    matches.push_back(Json{{"start", m.start}, {"end", m.end}, {"line", m.line}, {"column", m.column},
                           {"lenUtf16", m.len_utf16}});
  }
  Json out = Json::object();
  out["matches"] = std::move(matches);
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
  auto r = replace_matches(std::move(content), query, options, replacement, start_at, replace_all);
  if (!r) return std::move(r).take_error();
  Json out = Json::object();
  out["content"] = std::move(r->content);
  out["replacedCount"] = r->replaced_count;
  out["nextMatchOffset"] = r->next_match_offset ? Json(*r->next_match_offset) : Json(nullptr);
  return out;
}

}  // namespace zv
