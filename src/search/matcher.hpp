#pragma once
// Searching and replacing: the query language (literal text or a regular
// expression, with case and whole-word options), one compiled matcher with a
// literal fast path beside PCRE2, page-by-page search of files on disk with
// byte offsets, lines and UTF-16 columns, and replacement in text the page
// sends. No state survives a call: long scans start helper threads of their
// own and join them before they return.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/encoding.hpp"
#include "util/result.hpp"

namespace zv {

namespace search_detail {
class LiteralFinder;
}

struct SearchOptions {
  bool is_regex = false;
  bool case_sensitive = false;
  bool whole_word = false;
};

// A position in a file's text: LFs before it, and UTF-16 units since the last LF.
struct SearchResume {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  bool operator==(const SearchResume&) const = default;
};

struct SearchMatch {
  std::uint64_t start = 0;  // byte offsets in the file
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t len_utf16 = 0;
  bool operator==(const SearchMatch&) const = default;
};

struct SearchFileResult {
  std::vector<SearchMatch> matches;
  std::optional<std::uint64_t> next_offset;  // both set, or both empty at the end
  std::optional<SearchResume> next_resume;
};

struct ReplaceResult {
  std::string content;
  std::uint64_t replaced_count = 0;
  std::optional<std::uint64_t> next_match_offset;
};

// Pattern text for the query: regular expressions as given, literal text with
// every meta character escaped, and "\b(?:...)\b" around it for whole words.
std::string build_search_pattern(std::string_view query, bool is_regex, bool whole_word);

// UTF-16 units of a run of UTF-8 bytes: bytes that are not continuation bytes,
// plus one more for each lead byte of a four-byte sequence. Stray bytes of
// invalid UTF-8 count by the same rule.
std::uint64_t utf16_unit_count(const std::uint8_t* p, std::size_t n);
// Moves a position over a run of UTF-8 bytes (only LF ends a line).
void advance_search_position(SearchResume& pos, const std::uint8_t* p, std::size_t n);
inline void advance_search_position(SearchResume& pos, std::string_view s) {
  advance_search_position(pos, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The byte variant searches raw bytes that need not be valid UTF-8 (an empty
// hit may fall inside a character); the text variant searches UTF-8 text and
// puts empty hits on character boundaries only.
enum class PatternVariant : std::uint8_t { Bytes, Text };

struct Hit {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Outcome of one find: a hit, no hit up to the end of the subject, no hit
// starting before the given stop (the caller continues from there), or a
// failure whose text the matcher keeps.
enum class FindStatus : std::uint8_t { Hit, NoHit, NotBefore, Failed };

class Matcher {
 public:
  // "invalid search pattern: ..." when the pattern does not compile.
  static Result<Matcher> compile(std::string_view query, const SearchOptions& options,
                                 PatternVariant variant);
  ~Matcher();
  Matcher(Matcher&&) noexcept;
  Matcher& operator=(Matcher&&) noexcept;
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Leftmost hit that starts at or after `at`. Bytes before `at` are part of the
  // subject (look-behind and word boundaries see them). A matcher may answer
  // NotBefore when no hit starts in [at, stop); it never does when stop >= len.
  FindStatus find(const std::uint8_t* subject, std::size_t len, std::size_t at, std::size_t stop,
                  Hit& hit);
  // The text of the last failure.
  const std::string& error() const;
  // Whether the literal fast path serves this query (no groups then).
  bool is_literal() const;
  // The fast path's finder (thread-safe, stateless), or nullptr.
  const search_detail::LiteralFinder* literal_finder() const;
  // The fixed text every hit of the regular-expression path starts with
  // (thread-safe, stateless), or nullptr.
  const search_detail::LiteralFinder* prefix_finder() const;
  // Only a hit that starts at `at` (a place where the prefix finder found its
  // text): Hit, NoHit or Failed. For matchers with a prefix finder.
  FindStatus match_at(const std::uint8_t* subject, std::size_t len, std::size_t at, Hit& hit);
  PatternVariant variant() const;
  // Whether no hit can hold a LF (judged from the pattern, erring towards
  // "can"): the file can then be searched in pieces cut after line breaks.
  bool line_bound() const;
  // Whether find honours its stop (answers NotBefore instead of searching on
  // to the end), so that a long scan can be asked for hits a stretch at a time.
  bool stops_early() const;
  // A matcher of the same compiled pattern with its own match state, for
  // another thread (the compiled program is shared and only read).
  Result<Matcher> twin() const;

  // Groups of the last hit of the regular-expression path: [start, end) or none.
  std::size_t group_count() const;  // including group 0
  std::optional<Hit> group(std::size_t n) const;
  std::optional<std::size_t> group_number(std::string_view name) const;

 private:
  struct Impl;
  explicit Matcher(std::unique_ptr<Impl> impl);
  FindStatus finish_match(int rc, Hit& hit);
  std::unique_ptr<Impl> impl_;
};

// Successive hits of a subject: leftmost-first, each search continuing at the
// previous hit's end, an empty hit where the previous hit ended skipped by
// moving on one position (a byte, or a character in the text variant).
class HitIterator {
 public:
  HitIterator(Matcher& m, const std::uint8_t* subject, std::size_t len, std::size_t from = 0,
              std::optional<std::size_t> last_end = std::nullopt)
      : m_(m), s_(subject), len_(len), pos_(from), last_end_(last_end) {}
  // Hit, NoHit at the end, NotBefore(stop) when the matcher had nothing before
  // stop (call again: the search goes on from stop), Failed.
  FindStatus next(Hit& hit, std::size_t stop);
  std::size_t position() const { return pos_; }
  std::optional<std::size_t> last_end() const { return last_end_; }

 private:
  Matcher& m_;
  const std::uint8_t* s_;
  std::size_t len_;
  std::size_t pos_;
  std::optional<std::size_t> last_end_;
};

// A parsed replacement template: "$$" is "$", "$name" / "${name}" a group (a name
// of digits is a number, 0 the whole hit); a "$" with no name after it, or a
// "${" with no closing brace, is literal.
struct TemplateToken {
  enum Kind : std::uint8_t { Text, Number, Name } kind = Text;
  std::string text;          // Text: the bytes; Name: the group name
  std::uint64_t number = 0;  // Number
  bool number_overflow = false;
};
std::vector<TemplateToken> parse_replacement_template(std::string_view replacement);
// Appends the expansion against the matcher's last hit in subject.
void expand_replacement(const std::vector<TemplateToken>& tokens, const Matcher& m,
                        const std::uint8_t* subject, std::string& out);

// One reply holds at most this many hits whatever maxMatches asks (a hit
// takes at most 160 bytes of reply, so 256 MiB in all); the continuation
// fields then point at the first hit left out.
inline constexpr std::uint64_t kMaxSearchReplyBytes = 268435456;
inline constexpr std::uint64_t kMaxSearchMatchBytes = 160;
inline constexpr std::uint64_t kMaxMatchesPerReply = kMaxSearchReplyBytes / kMaxSearchMatchBytes;

// What one search call asks: the query, from where, and how many hits at most.
struct SearchRequest {
  std::string_view query;
  SearchOptions options;
  std::uint64_t start_offset = 0;
  std::uint64_t max_matches = 0;
  std::optional<SearchResume> resume;  // the line and column at start_offset, when known
  // The data is a read-only file mapping whose pages the search may give back
  // once read (never for a plain buffer: it would lose its contents).
  bool release_read_pages = false;
};

// The search over a file's bytes (mapped memory or any buffer), as the command
// runs it. `kind` is the detected encoding of the whole data.
Result<SearchFileResult> search_bytes(const std::uint8_t* data, std::uint64_t len, EncodingKind kind,
                                      const SearchRequest& request);
// Maps the file, detects its encoding and searches it.
Result<SearchFileResult> search_mapped_file(const std::string& path, std::string_view query,
                                            const SearchOptions& options, std::uint64_t start_offset,
                                            std::uint64_t max_matches,
                                            std::optional<SearchResume> resume);

Result<ReplaceResult> replace_matches(std::string content, std::string_view query,
                                      const SearchOptions& options, std::string_view replacement,
                                      std::uint64_t start_at, bool replace_all);

}  // namespace zv
