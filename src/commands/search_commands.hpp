#pragma once
// The search commands: search_file (a file on disk, a page of hits at a time)
// and replace_in_buffer (text the page sends). Both run as tasks. Also the
// readers of their argument records and the reply writers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "search/matcher.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// "isRegex", "caseSensitive", "wholeWord" are fields 0, 1, 2; any other key is skipped.
std::optional<std::size_t> match_search_options_field(std::string_view key);
// "line", "column" are fields 0, 1.
std::optional<std::size_t> match_search_resume_field(std::string_view key);
// The pending value of a map entry as u64; "value is missing" when there is none.
Result<std::uint64_t> next_u64_value(const Json* pending);

// An object with the three keys or an array of three booleans; reasons name
// "struct SearchOptions".
Result<SearchOptions> read_search_options(const Json& v);
// An object with both keys or an array of two numbers (line first); reasons
// name "struct SearchResume". Null is refused here: the bridge reads an absent
// or null resume as none.
Result<SearchResume> read_search_resume(const Json& v);

Json search_resume_json(const SearchResume& r);
// {"matches": [{start, end, line, column, lenUtf16}], "nextOffset", "nextResume"}
Json search_file_result_json(const SearchFileResult& r);
// {"content", "replacedCount", "nextMatchOffset"}
Json replace_result_json(const ReplaceResult& r);

Result<Json> search_file_work(const std::string& path, std::string_view query, const SearchOptions& options,
                              std::uint64_t start_offset, std::uint64_t max_matches,
                              std::optional<SearchResume> resume);
Result<Json> replace_in_buffer_work(std::string content, std::string_view query, const SearchOptions& options,
                                    std::string_view replacement, std::uint64_t start_at, bool replace_all);

}  // namespace zv
