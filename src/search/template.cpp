// Replacement templates, expanded by our own rules rather than PCRE2's
// substitute, whose syntax differs ("$1a" names group "1a" here).
#include <charconv>

#include "search/matcher.hpp"

namespace zv {
namespace {

bool is_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Joins neighbouring literals, so "a$$b" ends up as one Text token "a$b" instead of three. An
// empty piece adds no token.
void push_text(std::vector<TemplateToken>& out, std::string_view s) {
  if (s.empty()) return;
  if (out.empty() || out.back().kind != TemplateToken::Text) out.push_back(TemplateToken{});
  out.back().text.append(s);
}

// Digits alone become a group number and anything else a name: "12" is Number 12, "1a" is a Name.
void push_ref(std::vector<TemplateToken>& out, std::string_view name) {
  TemplateToken p;
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits) {
    p.kind = TemplateToken::Number;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), p.number);
    // A number too large for the field leaves it unset by from_chars, so this flag is what stops
    // expansion from using it as a real group.
    p.number_overflow = r.ec != std::errc();
  } else {
    p.kind = TemplateToken::Name;
    p.text.assign(name);
  }
  out.push_back(std::move(p));
}

}  // namespace

// One pass from left to right that has no failure case: a "$" that starts no reference stays as
// literal text.
std::vector<TemplateToken> parse_replacement_template(std::string_view r) {
  std::vector<TemplateToken> out;
  std::size_t i = 0;
  while (i < r.size()) {
    const std::size_t d = r.find('$', i);
    if (d == std::string_view::npos) {
      push_text(out, r.substr(i));
      break;
    }
    push_text(out, r.substr(i, d - i));
    if (d + 1 < r.size() && r[d + 1] == '$') {
      push_text(out, "$");
      i = d + 2;
      continue;
    }
    if (d + 1 < r.size() && r[d + 1] == '{') {
      const std::size_t close = r.find('}', d + 2);
      // For "a${1}b", d is 1 and close is 4, so the name is the one byte at 3 and parsing resumes
      // at 5.
      if (close != std::string_view::npos && close > d + 2) {
        push_ref(out, r.substr(d + 2, close - d - 2));
        i = close + 1;
        continue;
      }
      push_text(out, "$");  // no closing brace (or nothing in it): a plain "$"
      // Only the "$" is consumed, so what follows is scanned again: "${$1" gives the text "${" and
      // then a reference to group 1.
      i = d + 1;
      continue;
    }
    std::size_t e = d + 1;
    while (e < r.size() && is_name_byte(static_cast<unsigned char>(r[e]))) ++e;
    if (e == d + 1) {
      push_text(out, "$");
      i = d + 1;
      continue;
    }
    push_ref(out, r.substr(d + 1, e - d - 1));
    i = e;
  }
  return out;
}

// The offsets from m index into subject, so m must still hold the match being replaced and subject
// must be the text it ran on.
void expand_replacement(const std::vector<TemplateToken>& tokens, const Matcher& m,
                        const std::uint8_t* subject, std::string& out) {
  for (const TemplateToken& p : tokens) {
    std::optional<Hit> g;
    switch (p.kind) {
      case TemplateToken::Text:
        out.append(p.text);
        continue;
      case TemplateToken::Number:
        // An overflowed or out-of-range number leaves g empty, and the reference then expands to
        // nothing, as an unknown name does.
        if (!p.number_overflow && p.number < m.group_count()) g = m.group(static_cast<std::size_t>(p.number));
        break;
      case TemplateToken::Name:
        if (auto n = m.group_number(p.text)) g = m.group(*n);
        break;
    }
    if (g) out.append(reinterpret_cast<const char*>(subject) + g->start, g->end - g->start);
  }
}

}  // namespace zv
