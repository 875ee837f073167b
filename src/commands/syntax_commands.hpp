#pragma once
// The highlight commands: get_syntax_highlights (a full parse of the text the
// page sends), apply_syntax_edit (one edit, re-parsed incrementally) and
// forget_syntax_state. They run on the task pool, one at a time per document
// key and in the order they arrived (run_keyed), so a long parse never holds
// up the main loop and an edit never overtakes the full pass before it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/engine.hpp"
#include "syntax/registry.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct HighlightResult {
  bool supported = false;
  std::optional<SyntaxLanguage> language;  // when this request worked it out
  std::vector<HighlightToken> tokens;
  std::optional<ByteRange> changed_range;
};

// An object with the nine keys (others ignored) or an array of exactly nine
// non-negative integers in order; reasons name "struct SyntaxEdit".
Result<SyntaxEdit> read_syntax_edit(const Json& v);

// The first 4096 bytes of text, cut back so no character is split.
std::string_view head_sample(std::string_view text);

HighlightResult compute_highlights(SyntaxRegistry& registry, const std::string& path, std::string text,
                                   std::optional<std::uint64_t> start_byte, std::optional<std::uint64_t> end_byte,
                                   const std::optional<std::string>& language_override);
// A bad edit is refused and drops the key's tree, so the next request parses afresh.
Result<HighlightResult> apply_syntax_edit_work(SyntaxRegistry& registry, const std::string& path,
                                               std::string new_source, const SyntaxEdit& edit);
void forget_syntax_state_work(SyntaxRegistry& registry, const std::string& path);

// The reply as compact JSON text: {"supported","language","tokens","changedRange"}.
std::string send_highlight_reply(const HighlightResult& result);

// Runs task on the task pool after every earlier task of the same key.
void run_keyed(const std::string& key, std::function<void()> task);

}  // namespace zv
