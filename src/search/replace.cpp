// Replace in text the page sends whole: the next hit at or after a point, or
// every hit.
#include "search/matcher.hpp"

namespace zv {
namespace {

constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);

}  // namespace

Result<ReplaceResult> replace_matches(std::string content, std::string_view query,
                                      const SearchOptions& options, std::string_view replacement,
                                      std::uint64_t start_at, bool replace_all) {
  ReplaceResult out;
  if (query.empty()) {
    out.content = std::move(content);
    return out;
  }
  auto compiled = Matcher::compile(query, options, PatternVariant::Text);
  if (!compiled) return std::move(compiled).take_error();
  Matcher& m = compiled.value();
  const auto* s = reinterpret_cast<const std::uint8_t*>(content.data());
  const std::size_t len = content.size();
  const auto tokens = options.is_regex ? parse_replacement_template(replacement) : std::vector<TemplateToken>{};
  auto insert = [&](std::string& dst) {
    if (options.is_regex) expand_replacement(tokens, m, s, dst);
    else dst.append(replacement);
  };

  if (replace_all) {
    // Count first, then build: the result is content itself when nothing matched.
    std::uint64_t count = 0;
    {
      HitIterator it(m, s, len);
      Hit h;
      for (;;) {
        const FindStatus st = it.next(h, kNoStop);
        if (st == FindStatus::Failed) return make_error(m.error());
        if (st != FindStatus::Hit) break;
        ++count;
      }
    }
    if (count == 0) {
      out.content = std::move(content);
      return out;
    }
    std::string built;
    built.reserve(len);
    HitIterator it(m, s, len);
    Hit h;
    std::size_t copied = 0;
    for (;;) {
      const FindStatus st = it.next(h, kNoStop);
      if (st == FindStatus::Failed) return make_error(m.error());
      if (st != FindStatus::Hit) break;
      built.append(content, copied, h.start - copied);
      insert(built);
      copied = h.end;
    }
    built.append(content, copied, std::string::npos);
    out.content = std::move(built);
    out.replaced_count = count;
    return out;
  }

  // Single replace. The whole text stays the subject, so "^", "$" and word
  // boundaries see what lies before the start; the start moves up to a
  // character boundary.
  std::size_t p = start_at < len ? static_cast<std::size_t>(start_at) : len;
  while (p < len && (s[p] & 0xC0) == 0x80) ++p;
  Hit h;
  const FindStatus st = m.find(s, len, p, kNoStop, h);
  if (st == FindStatus::Failed) return make_error(m.error());
  if (st != FindStatus::Hit) {
    out.content = std::move(content);
    return out;
  }
  std::string built;
  built.reserve(len);
  built.append(content, 0, h.start);
  insert(built);
  out.next_match_offset = built.size();
  built.append(content, h.end, std::string::npos);
  out.content = std::move(built);
  out.replaced_count = 1;
  return out;
}

}  // namespace zv
