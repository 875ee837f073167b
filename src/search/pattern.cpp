// The compiled query: PCRE2 with JIT, and the literal fast path beside it for
// plain text queries, which gives exactly the hits PCRE2 would.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "search/literal.hpp"
#include "search/matcher.hpp"

namespace zv {
namespace {

constexpr std::string_view kMeta = "#$&()*+-.?[\\]^{|}~";

// Engine limits the matching relies on.
constexpr std::uint32_t kNestLimit = 250;
constexpr std::size_t kMaxCompiledSize = 10 * 1024 * 1024;
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

struct CodeFree { void operator()(pcre2_code* p) const { pcre2_code_free(p); } };
struct MatchDataFree { void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); } };
struct MatchContextFree { void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); } };
struct CompileContextFree { void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); } };
struct JitStackFree { void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); } };

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// ASCII letters whose case-insensitive Unicode match reaches beyond ASCII:
// k also matches KELVIN SIGN (U+212A), s also LONG S (U+017F). A folded ASCII
// scan would miss those, so such queries stay on the PCRE2 path.
bool folds_within_ascii(std::string_view q) {
  for (unsigned char c : q) {
    if (c >= 0x80) return false;
    if ((c | 0x20) == 'k' || (c | 0x20) == 's') return false;
  }
  return true;
}

const std::uint8_t kEmpty[1] = {0};

// The fixed text every match of a regular expression starts with, when the
// pattern plainly begins with one: ordinary characters up to the first
// character with a meaning (a quantifier takes the character before it with
// it). Any "|" in the pattern, or a start that is not ordinary, gives none.
std::string literal_prefix(std::string_view pattern) {
  if (pattern.find('|') != std::string_view::npos) return {};
  static constexpr std::string_view kSyntax = "\\^$.[]()?*+{}|#";
  std::size_t n = 0;
  while (n < pattern.size() && kSyntax.find(pattern[n]) == std::string_view::npos &&
         static_cast<unsigned char>(pattern[n]) < 0x80)
    ++n;
  if (n < pattern.size() && std::string_view("?*{").find(pattern[n]) != std::string_view::npos) {
    if (n == 0) return {};
    --n;
  }
  return std::string(pattern.substr(0, n));
}

// Whether no match of the pattern can hold a LF. A conservative reading of
// the pattern text: only items known never to match a LF pass (ordinary
// characters, ".", classes that are not negated and hold no space or control
// class, \w \d \S \h \V \N and the like, groups, look-arounds, back
// references); anything else, a verb, or an option that changes "." or
// whitespace counts as able to.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// \x escapes at p[i] == 'x': the code point, or -1 when it cannot be read.
long hex_escape(std::string_view p, std::size_t& i) {
  ++i;
  long v = 0;
  if (i < p.size() && p[i] == '{') {
    std::size_t k = i + 1;
    int digits = 0;
    for (; k < p.size() && hex_value(p[k]) >= 0 && digits < 8; ++k, ++digits) v = v * 16 + hex_value(p[k]);
    if (k >= p.size() || p[k] != '}' || digits == 0) return -1;
    i = k + 1;
    return v;
  }
  for (int d = 0; d < 2 && i < p.size() && hex_value(p[i]) >= 0; ++d, ++i) v = v * 16 + hex_value(p[i]);
  return v;
}

// \p{...} at p[i] == 'p': general categories of letters, marks, numbers,
// punctuation and symbols only (no LF among them); false for anything else.
bool property_escape(std::string_view p, std::size_t& i) {
  static constexpr std::string_view kSafe[] = {"L",  "Lu", "Ll", "Lt", "Lm", "Lo", "L&", "M",  "Mn", "Mc",
                                               "Me", "N",  "Nd", "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe",
                                               "Pi", "Pf", "Po", "S",  "Sm", "Sc", "Sk", "So", "Xan", "Xwd"};
  ++i;
  std::string_view name;
  if (i < p.size() && p[i] == '{') {
    const std::size_t close = p.find('}', i);
    if (close == std::string_view::npos) return false;
    name = p.substr(i + 1, close - i - 1);
    i = close + 1;
  } else if (i < p.size()) {
    name = p.substr(i, 1);
    ++i;
  }
  for (auto s : kSafe)
    if (name == s) return true;
  return false;
}

bool pattern_text_line_bound(std::string_view p) {
  const std::size_t n = p.size();
  std::size_t i = 0;
  bool in_class = false, class_first = false;
  long prev = -1;  // in a class: the code of the single character before, for ranges
  auto control = [](unsigned char c) { return c < 0x20 && c != '\t' && c != '\r'; };
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (control(c)) return false;
    if (in_class) {
      if (c == ']' && !class_first) {
        in_class = false;
        ++i;
        continue;
      }
      class_first = false;
      long value = c;
      if (c == '[' && i + 1 < n && p[i + 1] == ':') {
        static constexpr std::string_view kSafe[] = {"alpha", "digit", "alnum", "upper", "lower", "punct",
                                                     "word",  "xdigit", "graph", "print", "blank"};
        const std::size_t close = p.find(":]", i + 2);
        if (close == std::string_view::npos) return false;
        const std::string_view name = p.substr(i + 2, close - i - 2);
        if (std::find(std::begin(kSafe), std::end(kSafe), name) == std::end(kSafe)) return false;
        i = close + 2;
        value = -1;
      } else if (c == '\\') {
        if (i + 1 >= n) return false;
        const auto d = static_cast<unsigned char>(p[i + 1]);
        if (control(d)) return false;
        if (!std::isalnum(d)) {
          value = d;
          i += 2;
        } else if (std::string_view("wdSVh").find(static_cast<char>(d)) != std::string_view::npos) {
          value = -1;
          i += 2;
        } else if (const std::size_t k = std::string_view("trfeab").find(static_cast<char>(d));
                   k != std::string_view::npos) {
          static constexpr long kCodes[] = {9, 13, 12, 27, 7, 8};
          value = kCodes[k];
          i += 2;
        } else if (d == 'x') {
          ++i;
          value = hex_escape(p, i);
          if (value < 0 || value == '\n') return false;
        } else if (d == 'p') {
          ++i;
          if (!property_escape(p, i)) return false;
          value = -1;
        } else {
          return false;
        }
      } else {
        ++i;
      }
      // The second end of a range: none may run over LF.
      if (prev == -2) {
        if (value < 0) return false;
        value = -1;
      } else if (i < n && p[i] == '-' && i + 1 < n && p[i + 1] != ']') {
        if (value < 0 || value <= '\n') return false;
        ++i;
        value = -2;
      }
      prev = value;
      continue;
    }
    switch (c) {
      case '[':
        if (i + 1 < n && p[i + 1] == '^') return false;
        in_class = class_first = true;
        prev = -1;
        ++i;
        break;
      case '(':
        if (i + 1 < n && p[i + 1] == '*') return false;
        if (i + 1 < n && p[i + 1] == '?') {
          const std::size_t k = i + 2;
          if (k >= n) return false;
          if (p[k] == '#') {
            const std::size_t close = p.find(')', k);
            if (close == std::string_view::npos) return false;
            i = close + 1;
            break;
          }
          if (std::string_view(":=!<P'|>&R(+-0123456789").find(p[k]) != std::string_view::npos &&
              !(p[k] == '-' && k + 1 < n && !std::isdigit(static_cast<unsigned char>(p[k + 1])))) {
            i = k;
            break;
          }
          // Option letters: none that lets "." take LF or ignores whitespace.
          std::size_t e = k;
          while (e < n && p[e] != ')' && p[e] != ':') {
            if (std::string_view("imnUJ-^").find(p[e]) == std::string_view::npos) return false;
            ++e;
          }
          i = e;
          break;
        }
        ++i;
        break;
      case '\\': {
        if (i + 1 >= n) return false;
        const auto d = static_cast<unsigned char>(p[i + 1]);
        if (control(d)) return false;
        if (!std::isalnum(d) || std::string_view("wdSVhbBAzZGKtrfeaEgk").find(static_cast<char>(d)) !=
                                    std::string_view::npos) {
          i += 2;
        } else if (d == 'N') {
          if (i + 2 < n && p[i + 2] == '{') return false;
          i += 2;
        } else if (d == 'Q') {
          const std::size_t close = p.find("\\E", i + 2);
          const std::size_t end = close == std::string_view::npos ? n : close;
          for (std::size_t k = i + 2; k < end; ++k)
            if (control(static_cast<unsigned char>(p[k]))) return false;
          i = close == std::string_view::npos ? n : close + 2;
        } else if (d == 'x') {
          ++i;
          const long v = hex_escape(p, i);
          if (v < 0 || v == '\n') return false;
        } else if (d == 'p') {
          ++i;
          if (!property_escape(p, i)) return false;
        } else if (d >= '1' && d <= '9' && !(i + 2 < n && std::isdigit(static_cast<unsigned char>(p[i + 2])))) {
          i += 2;  // a back reference matches what its group did
        } else {
          return false;
        }
        break;
      }
      default:
        ++i;
    }
  }
  return !in_class;
}

bool pattern_line_bound(std::string_view pattern, const pcre2_code* code) {
  std::uint32_t all = 0, newline = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all) != 0 ||
      pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline) != 0)
    return false;
  if ((all & (PCRE2_DOTALL | PCRE2_EXTENDED | PCRE2_EXTENDED_MORE)) != 0 || newline != PCRE2_NEWLINE_LF) return false;
  return pattern_text_line_bound(pattern);
}

// \G holds where a search starts: a scan cut into pieces or stretches would
// start it again at every cut. Errs towards "yes" (inside \Q…\E too).
bool pattern_names_search_start(std::string_view p) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] != '\\') continue;
    if (p[i + 1] == 'G') return true;
    ++i;  // the escaped character
  }
  return false;
}

}  // namespace

std::string build_search_pattern(std::string_view query, bool is_regex, bool whole_word) {
  std::string text;
  if (is_regex) {
    text.assign(query);
  } else {
    text.reserve(query.size() * 2);
    for (char c : query) {
      if (kMeta.find(c) != std::string_view::npos) text.push_back('\\');
      text.push_back(c);
    }
  }
  if (whole_word) return "\\b(?:" + text + ")\\b";
  return text;
}

struct Matcher::Impl {
  PatternVariant variant = PatternVariant::Bytes;
  // The compiled programs are shared by a matcher and its twins; the match
  // state below is each one's own.
  std::shared_ptr<pcre2_code> code;
  std::unique_ptr<pcre2_match_data, MatchDataFree> md;
  std::unique_ptr<pcre2_match_context, MatchContextFree> mctx;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> jit_stack;
  bool jitted = false;
  bool line_bound = false;
  bool offset_limited = false;  // an offset limit is set in mctx
  std::optional<search_detail::LiteralFinder> literal;
  // A pattern whose every match begins with a fixed text (a whole-word
  // query, a regular expression that starts with plain characters): that text
  // is found with the literal scan, then the pattern, compiled anchored, is
  // tried at each place it occurs.
  std::optional<search_detail::LiteralFinder> prefix;
  std::shared_ptr<pcre2_code> anchored;
  std::shared_ptr<pcre2_code> limited;  // with the offset limit, for a search in pieces
  Hit last{};
  std::string error;

  // Match data, limits and JIT stack for `code`; false when out of memory.
  bool make_match_state() {
    md.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    mctx.reset(pcre2_match_context_create(nullptr));
    if (!md || !mctx) return false;
    // A pattern that backtracks without end fails the call instead of hanging.
    pcre2_set_match_limit(mctx.get(), kMatchLimit);
    pcre2_set_depth_limit(mctx.get(), kMatchLimit);
    pcre2_set_heap_limit(mctx.get(), kHeapLimitKiB);
    if (jitted) {
      jit_stack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
      if (jit_stack) pcre2_jit_stack_assign(mctx.get(), nullptr, jit_stack.get());
    }
    return true;
  }
};

Matcher::Matcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

Result<Matcher> Matcher::compile(std::string_view query, const SearchOptions& options,
                                 PatternVariant variant) {
  auto impl = std::make_unique<Impl>();
  impl->variant = variant;
  const std::string pattern = build_search_pattern(query, options.is_regex, options.whole_word);

  std::unique_ptr<pcre2_compile_context, CompileContextFree> cctx(pcre2_compile_context_create(nullptr));
  if (!cctx) return make_error("invalid search pattern: out of memory");
  pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_LF);
  pcre2_set_parens_nest_limit(cctx.get(), kNestLimit);
  // No multi-line mode, "$" only at the very end, Unicode classes and word
  // boundaries, raw bytes that need not be valid UTF-8 (validating per match
  // would make a page of hits quadratic), and no \C, which could split a
  // character.
  std::uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF |
                       PCRE2_NEVER_BACKSLASH_C;
  if (!options.case_sensitive) opts |= PCRE2_CASELESS;
  int errcode = 0;
  PCRE2_SIZE erroff = 0;
  impl->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts,
                                 &errcode, &erroff, cctx.get()),
                   CodeFree{});
  if (!impl->code) {
    return make_error("invalid search pattern: " + pcre2_message(errcode) + " at offset " +
                      std::to_string(erroff));
  }
  std::size_t size = 0;
  pcre2_pattern_info(impl->code.get(), PCRE2_INFO_SIZE, &size);
  if (size > kMaxCompiledSize) {
    return make_error("invalid search pattern: the compiled pattern takes " + std::to_string(size) +
                      " bytes, more than the limit of " + std::to_string(kMaxCompiledSize));
  }
  // The interpreter serves when JIT is unavailable or the pattern opts out.
  if (pcre2_jit_compile(impl->code.get(), PCRE2_JIT_COMPLETE) == 0) {
    std::size_t jit_size = 0;
    pcre2_pattern_info(impl->code.get(), PCRE2_INFO_JITSIZE, &jit_size);
    impl->jitted = jit_size > 0;
  }
  if (!impl->make_match_state()) return make_error("invalid search pattern: out of memory");
  impl->line_bound = pattern_line_bound(pattern, impl->code.get());
  const bool at_search_start = pattern_names_search_start(pattern);
  if (at_search_start) impl->line_bound = false;

  if (!options.is_regex && !options.whole_word && !query.empty() &&
      (options.case_sensitive || folds_within_ascii(query))) {
    impl->literal.emplace(std::string(query), !options.case_sensitive);
  } else if (impl->jitted && !at_search_start) {
    // Whole words and regular expressions that start with fixed text: every
    // hit begins where that text occurs (\b takes no room).
    std::string pre = options.is_regex ? literal_prefix(query) : std::string(query);
    if (!options.case_sensitive) {
      // Folded, only the leading characters whose case stays within ASCII.
      std::size_t n = 0;
      while (n < pre.size() && folds_within_ascii(std::string_view(pre).substr(n, 1))) ++n;
      pre.resize(n);
    }
    if (pre.size() >= 3) {
      impl->anchored.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         opts | PCRE2_ANCHORED, &errcode, &erroff, cctx.get()),
                           CodeFree{});
      std::size_t jit_size = 0;
      if (impl->anchored && pcre2_jit_compile(impl->anchored.get(), PCRE2_JIT_COMPLETE) == 0 &&
          pcre2_pattern_info(impl->anchored.get(), PCRE2_INFO_JITSIZE, &jit_size) == 0 && jit_size > 0) {
        impl->prefix.emplace(pre, !options.case_sensitive);
      } else {
        impl->anchored.reset();
      }
    }
  }
  if (!impl->literal && !impl->prefix && !at_search_start) {
    // A file is searched in pieces or stretches with this one: it stops at a
    // given start (the offset limit; a hit starting before it may run past).
    // Only then: the limit slows the plain search down.
    impl->limited.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                      opts | PCRE2_USE_OFFSET_LIMIT, &errcode, &erroff, cctx.get()),
                        CodeFree{});
    if (impl->limited && impl->jitted) {
      std::size_t jit_size = 0;
      if (pcre2_jit_compile(impl->limited.get(), PCRE2_JIT_COMPLETE) != 0 ||
          pcre2_pattern_info(impl->limited.get(), PCRE2_INFO_JITSIZE, &jit_size) != 0 || jit_size == 0)
        impl->limited.reset();
    }
    if (!impl->limited) impl->line_bound = false;
  }
  return Matcher(std::move(impl));
}

FindStatus Matcher::find(const std::uint8_t* subject, std::size_t len, std::size_t at, std::size_t stop,
                         Hit& hit) {
  Impl& m = *impl_;
  if (at > len) return FindStatus::NoHit;
  if (m.literal) {
    const std::size_t s = m.literal->find(subject, len, at, stop);
    if (s == search_detail::LiteralFinder::npos) {
      const std::size_t n = m.literal->size();
      return stop <= len && len - stop >= n ? FindStatus::NotBefore : FindStatus::NoHit;
    }
    hit = m.last = Hit{s, s + m.literal->size()};
    return FindStatus::Hit;
  }
  if (len == 0) subject = kEmpty;
  int rc;
  if (m.prefix) {
    // Candidates only before stop: the caller goes on from there.
    const std::size_t until = stop < len ? stop : len + 1;
    for (;;) {
      const std::size_t c = m.prefix->find(subject, len, at, until);
      if (c == search_detail::LiteralFinder::npos) return stop < len ? FindStatus::NotBefore : FindStatus::NoHit;
      rc = pcre2_jit_match(m.anchored.get(), subject, len, c, 0, m.md.get(), m.mctx.get());
      if (rc != PCRE2_ERROR_NOMATCH) break;
      at = c + 1;
    }
  } else {
    // Starts only before stop: the search stops there instead of running on.
    const bool limited = m.limited && stop < len && stop > at;
    if (limited || m.offset_limited) {
      pcre2_set_offset_limit(m.mctx.get(), limited ? stop - 1 : PCRE2_UNSET);
      m.offset_limited = limited;
    }
    pcre2_code* code = limited ? m.limited.get() : m.code.get();
    rc = m.jitted ? pcre2_jit_match(code, subject, len, at, 0, m.md.get(), m.mctx.get())
                  : pcre2_match(code, subject, len, at, 0, m.md.get(), m.mctx.get());
    if (rc == PCRE2_ERROR_NOMATCH && limited) return FindStatus::NotBefore;
  }
  return finish_match(rc, hit);
}

FindStatus Matcher::finish_match(int rc, Hit& hit) {
  Impl& m = *impl_;
  if (rc == PCRE2_ERROR_NOMATCH) return FindStatus::NoHit;
  if (rc < 0) {
    m.error = "search stopped: " + pcre2_message(rc) +
              "; the pattern is too complex for this text, try a simpler one";
    if (rc != PCRE2_ERROR_MATCHLIMIT && rc != PCRE2_ERROR_DEPTHLIMIT && rc != PCRE2_ERROR_HEAPLIMIT &&
        rc != PCRE2_ERROR_JIT_STACKLIMIT) {
      m.error = "search failed: " + pcre2_message(rc);
    }
    return FindStatus::Failed;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md.get());
  // Guard against a reported start past the end (\K is refused in look-arounds).
  hit = m.last = Hit{ov[0] <= ov[1] ? ov[0] : ov[1], ov[1]};
  return FindStatus::Hit;
}

FindStatus Matcher::match_at(const std::uint8_t* subject, std::size_t len, std::size_t at, Hit& hit) {
  Impl& m = *impl_;
  if (!m.prefix || at > len) return FindStatus::NoHit;
  if (len == 0) subject = kEmpty;
  return finish_match(pcre2_jit_match(m.anchored.get(), subject, len, at, 0, m.md.get(), m.mctx.get()), hit);
}

const search_detail::LiteralFinder* Matcher::prefix_finder() const {
  return impl_->prefix ? &*impl_->prefix : nullptr;
}

Result<Matcher> Matcher::twin() const {
  auto impl = std::make_unique<Impl>();
  const Impl& o = *impl_;
  impl->variant = o.variant;
  impl->code = o.code;
  impl->jitted = o.jitted;
  impl->line_bound = o.line_bound;
  impl->literal = o.literal;
  impl->prefix = o.prefix;
  impl->anchored = o.anchored;
  impl->limited = o.limited;
  if (!impl->make_match_state()) return make_error("search failed: out of memory");
  return Matcher(std::move(impl));
}

bool Matcher::line_bound() const { return impl_->line_bound; }
bool Matcher::stops_early() const { return impl_->literal || impl_->prefix || impl_->limited; }
const std::string& Matcher::error() const { return impl_->error; }
bool Matcher::is_literal() const { return impl_->literal.has_value(); }
const search_detail::LiteralFinder* Matcher::literal_finder() const {
  return impl_->literal ? &*impl_->literal : nullptr;
}
PatternVariant Matcher::variant() const { return impl_->variant; }

std::size_t Matcher::group_count() const {
  if (impl_->literal) return 1;
  return pcre2_get_ovector_count(impl_->md.get());
}

std::optional<Hit> Matcher::group(std::size_t n) const {
  if (impl_->literal) return n == 0 ? std::optional<Hit>(impl_->last) : std::nullopt;
  if (n >= pcre2_get_ovector_count(impl_->md.get())) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(impl_->md.get());
  if (n == 0) return impl_->last;
  if (ov[2 * n] == PCRE2_UNSET || ov[2 * n + 1] == PCRE2_UNSET || ov[2 * n] > ov[2 * n + 1])
    return std::nullopt;
  return Hit{ov[2 * n], ov[2 * n + 1]};
}

std::optional<std::size_t> Matcher::group_number(std::string_view name) const {
  if (impl_->literal || name.empty()) return std::nullopt;
  const std::string z(name);
  if (z.find('\0') != std::string::npos) return std::nullopt;
  const int n = pcre2_substring_number_from_name(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(z.c_str()));
  if (n >= 0) return static_cast<std::size_t>(n);
  if (n == PCRE2_ERROR_NOUNIQUESUBSTRING) {
    // A name used by several groups ((?J)): the first of them that took part.
    PCRE2_SPTR first = nullptr, last = nullptr;
    const int e = pcre2_substring_nametable_scan(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(z.c_str()),
                                                 &first, &last);
    if (e <= 0 || !first) return std::nullopt;
    std::uint32_t entry = 0;
    pcre2_pattern_info(impl_->code.get(), PCRE2_INFO_NAMEENTRYSIZE, &entry);
    for (PCRE2_SPTR p = first; p <= last; p += entry) {
      const std::size_t g = (static_cast<std::size_t>(p[0]) << 8) | p[1];
      if (group(g)) return g;
    }
    return (static_cast<std::size_t>(first[0]) << 8) | first[1];
  }
  return std::nullopt;
}

FindStatus HitIterator::next(Hit& hit, std::size_t stop) {
  constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
  if (stop <= pos_) stop = kNoStop;
  for (;;) {
    if (pos_ > len_) return FindStatus::NoHit;
    // Moved on to the stop over an empty hit: the caller goes on from here.
    if (stop < len_ && pos_ >= stop) return FindStatus::NotBefore;
    Hit h;
    const FindStatus st = m_.find(s_, len_, pos_, stop, h);
    if (st == FindStatus::NotBefore) {
      pos_ = stop;
      return st;
    }
    if (st != FindStatus::Hit) return st;
    if (h.start == h.end && last_end_ && *last_end_ == h.start) {
      // Move on one position: a byte, or a whole character of text.
      std::size_t p = h.start + 1;
      if (m_.variant() == PatternVariant::Text)
        while (p < len_ && (s_[p] & 0xC0) == 0x80) ++p;
      pos_ = p;
      continue;
    }
    pos_ = h.end;
    last_end_ = h.end;
    hit = h;
    return FindStatus::Hit;
  }
}

}  // namespace zv
