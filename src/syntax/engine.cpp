/*
 * Turns source text into highlight tokens, each a byte range with a capture name, by running a
 * tree-sitter query over a parse tree. new_document_syntax joins a new parser to the compiled
 * query its language shares; parse_full then stores text and tree, and parse_edit updates both and
 * reports the region to repaint. Text predicates are evaluated here because tree-sitter's C
 * library only hands them over as data. parse_edit takes its edit as given, so check_syntax_edit
 * belongs before it. Faults in bundled grammars or queries abort the process; a bad edit comes
 * back as an error.
 */
#include "syntax/engine.hpp"

// Has to stand before the include: pcre2.h maps its generic names to the 8-bit functions from this
// value.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

extern "C" {
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_yaml(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_sql(void);
}

namespace zv {

namespace syntax_queries {
std::string_view highlight_query(std::string_view name);  // generated at build time
}

namespace {

// For faults the program cannot run on with, such as a bundled query that does not compile. The
// flush comes first because abort need not flush streams.
[[noreturn]] void die(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

struct LanguageRow {
  std::string_view printed;
  const TSLanguage* (*grammar)();
  std::string_view query;  // name of the embedded highlights.scm
};

// row_of indexes this table by the enum's numeric value, so the rows must keep the order of
// SyntaxLanguage. For Cpp, TypeScript and Tsx, highlight_query_text joins two queries instead of
// reading the query column.
constexpr std::array<LanguageRow, kSyntaxLanguageCount> kLanguages{{
    {"Rust", tree_sitter_rust, "rust"},
    {"JavaScript", tree_sitter_javascript, "javascript"},
    {"TypeScript", tree_sitter_typescript, "typescript"},
    {"Tsx", tree_sitter_tsx, "typescript"},
    {"Python", tree_sitter_python, "python"},
    {"Json", tree_sitter_json, "json"},
    {"Go", tree_sitter_go, "go"},
    {"C", tree_sitter_c, "c"},
    {"Cpp", tree_sitter_cpp, "cpp"},
    {"Java", tree_sitter_java, "java"},
    {"Ruby", tree_sitter_ruby, "ruby"},
    {"Php", tree_sitter_php, "php"},
    {"Shell", tree_sitter_bash, "bash"},
    {"Yaml", tree_sitter_yaml, "yaml"},
    {"Toml", tree_sitter_toml, "toml"},
    {"Html", tree_sitter_html, "html"},
    {"Css", tree_sitter_css, "css"},
    {"Sql", tree_sitter_sql, "sql"},
}};

const LanguageRow& row_of(SyntaxLanguage language) { return kLanguages[static_cast<std::size_t>(language)]; }

// An empty result counts as a missing query and ends the process, so callers can use the text
// unchecked.
std::string_view embedded(std::string_view name) {
  auto q = syntax_queries::highlight_query(name);
  if (q.empty()) die("bundled highlights.scm failed to compile");
  return q;
}

// A query that builds on another: the base, one LF, then its own.
std::string join_queries(std::string_view base, std::string_view own) {
  std::string s;
  s.reserve(base.size() + 1 + own.size());
  s.append(base).push_back('\n');
  s.append(own);
  return s;
}

// TypeScript's own highlights.scm only adds to JavaScript's (as its package's
// tree-sitter.json lists them): alone it leaves keywords, strings, functions
// and comments uncoloured.
std::string_view typescript_highlight_query() {
  // Joined once, on first use; the static keeps the returned view valid after the call.
  static const std::string text = join_queries(embedded("javascript"), embedded("typescript"));
  return text;
}

// Capture names live as long as the process, so tokens can point at them.
std::string_view intern_capture(std::string_view name) {
  static std::mutex mu;
  // Allocated and not freed, so the views outlive static destruction. A set of nodes is needed:
  // rehashing an unordered_set moves no element, so views handed out earlier stay good.
  static std::unordered_set<std::string>* names = new std::unordered_set<std::string>();
  std::lock_guard lock(mu);
  return *names->emplace(name).first;
}

}  // namespace

// Matches the display name exactly, case included: "C++" is found, "c++" and the printed form
// "Cpp" are not. Both JavaScript names lead to one grammar, while TSX has its own.
std::optional<SyntaxLanguage> syntax_language_from_name(std::string_view name) {
  struct Name {
    std::string_view display;
    SyntaxLanguage language;
  };
  static constexpr Name kNames[] = {
      {"Rust", SyntaxLanguage::Rust},       {"JavaScript", SyntaxLanguage::JavaScript},
      {"JavaScript (JSX)", SyntaxLanguage::JavaScript},
      {"TypeScript", SyntaxLanguage::TypeScript},
      {"TypeScript (TSX)", SyntaxLanguage::Tsx},
      {"Python", SyntaxLanguage::Python},   {"JSON", SyntaxLanguage::Json},
      {"Go", SyntaxLanguage::Go},           {"C", SyntaxLanguage::C},
      {"C++", SyntaxLanguage::Cpp},         {"Java", SyntaxLanguage::Java},
      {"Ruby", SyntaxLanguage::Ruby},       {"PHP", SyntaxLanguage::Php},
      {"Shell", SyntaxLanguage::Shell},     {"YAML", SyntaxLanguage::Yaml},
      {"TOML", SyntaxLanguage::Toml},       {"HTML", SyntaxLanguage::Html},
      {"CSS", SyntaxLanguage::Css},         {"SQL", SyntaxLanguage::Sql},
  };
  for (const auto& n : kNames)
    if (n.display == name) return n.language;
  return std::nullopt;
}

std::string_view write_syntax_language(SyntaxLanguage language) { return row_of(language).printed; }

// The C++ query builds on the C one, so C's patterns come first and get the lower pattern indexes.
std::string_view build_cpp_highlight_query() {
  static const std::string text = join_queries(embedded("c"), embedded("cpp"));
  return text;
}

std::string_view highlight_query_text(SyntaxLanguage language) {
  switch (language) {
    case SyntaxLanguage::Cpp: return build_cpp_highlight_query();
    case SyntaxLanguage::TypeScript:
    case SyntaxLanguage::Tsx: return typescript_highlight_query();
    default: return embedded(row_of(language).query);
  }
}

const TSLanguage* syntax_grammar(SyntaxLanguage language) { return row_of(language).grammar(); }

// ---- Compiled query with its text predicates ----

class CompiledQuery {
 public:
  enum class Op { Eq, Match, AnyOf };
  // One text condition of a pattern. Which operand is filled depends on op: text or other_capture
  // for Eq, regex for Match, strings for AnyOf. The regex is a bare pointer that CompiledQuery's
  // destructor frees, so a copy of a Predicate must not outlive the query or free it.
  struct Predicate {
    Op op;
    bool negate = false;    // "not-" variants
    bool any = false;       // "any-" variants: one node suffices
    std::uint32_t capture = 0;
    std::optional<std::uint32_t> other_capture;  // #eq? between two captures
    std::string text;                            // #eq? string
    pcre2_code* regex = nullptr;                 // #match?
    std::vector<std::string> strings;            // #any-of?
  };

  // Compiles the query, then copies out what matching needs: capture names by capture id and
  // predicates by pattern index, so both can be looked up with the numbers a match carries.
  CompiledQuery(const TSLanguage* grammar, std::string_view source) {
    std::uint32_t error_offset = 0;
    TSQueryError error = TSQueryErrorNone;
    query_ = ts_query_new(grammar, source.data(), static_cast<std::uint32_t>(source.size()), &error_offset, &error);
    if (!query_) die("bundled highlights.scm failed to compile");
    const std::uint32_t captures = ts_query_capture_count(query_);
    capture_names_.reserve(captures);
    for (std::uint32_t i = 0; i < captures; ++i) {
      std::uint32_t len = 0;
      const char* name = ts_query_capture_name_for_id(query_, i, &len);
      capture_names_.push_back(intern_capture(std::string_view(name, len)));
    }
    const std::uint32_t patterns = ts_query_pattern_count(query_);
    // Sized before reading, since add_predicate appends to predicates_[pattern]; a pattern without
    // predicates keeps an empty list.
    predicates_.resize(patterns);
    for (std::uint32_t p = 0; p < patterns; ++p) read_predicates(p);
  }
  ~CompiledQuery() {
    for (auto& list : predicates_)
      for (auto& pred : list)
        if (pred.regex) pcre2_code_free(pred.regex);
    if (query_) ts_query_delete(query_);
  }
  // A copy would free the same query and regexes twice.
  CompiledQuery(const CompiledQuery&) = delete;
  CompiledQuery& operator=(const CompiledQuery&) = delete;

  const TSQuery* get() const { return query_; }
  std::string_view capture_name(std::uint32_t id) const { return capture_names_[id]; }
  const std::vector<Predicate>& predicates(std::uint32_t pattern) const { return predicates_[pattern]; }

 private:
  std::string_view string_value(std::uint32_t id) const {
    std::uint32_t len = 0;
    const char* s = ts_query_string_value_for_id(query_, id, &len);
    return {s, len};
  }

  // Tree-sitter gives a pattern's predicates as one flat run of steps, each predicate closed by a
  // Done step. For (#eq? @a "x") the run is string, capture, string, Done: i is 0, end stops at 3,
  // three steps are passed on, and the next predicate starts at 4.
  void read_predicates(std::uint32_t pattern) {
    std::uint32_t count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query_, pattern, &count);
    std::uint32_t i = 0;
    while (i < count) {
      std::uint32_t end = i;
      while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      add_predicate(pattern, steps + i, end - i);
      i = end + 1;
    }
  }

  // Unknown operators (#is-not?, #set!, …) are properties: they never drop a match.
  void add_predicate(std::uint32_t pattern, const TSQueryPredicateStep* s, std::uint32_t n) {
    if (n == 0 || s[0].type != TSQueryPredicateStepTypeString) return;
    std::string_view op = string_value(s[0].value_id);
    Predicate pred{};
    // Prefixes become flags so that one operator name serves the variants: "not-match?" turns into
    // negate with "match?". "any-of?" is exempt because its "any-" belongs to the name; stripped,
    // it would be left as "of?" and be ignored.
    if (op.starts_with("not-")) {
      pred.negate = true;
      op.remove_prefix(4);
    } else if (op.starts_with("any-") && op != "any-of?") {
      pred.any = true;
      op.remove_prefix(4);
    }
    if (op == "eq?") pred.op = Op::Eq;
    else if (op == "match?") pred.op = Op::Match;
    else if (op == "any-of?") pred.op = Op::AnyOf;
    else return;
    // From here the operator is a known one, so a malformed argument means a broken bundled query
    // and is fatal, unlike the silent return for unknown operators.
    if (n < 2 || s[1].type != TSQueryPredicateStepTypeCapture) die("bundled highlights.scm failed to compile");
    pred.capture = s[1].value_id;
    if (pred.op == Op::AnyOf) {
      for (std::uint32_t k = 2; k < n; ++k) {
        if (s[k].type != TSQueryPredicateStepTypeString) die("bundled highlights.scm failed to compile");
        pred.strings.emplace_back(string_value(s[k].value_id));
      }
    } else {
      // Operator, capture and one operand. Only #eq? may take a second capture as its operand.
      if (n != 3) die("bundled highlights.scm failed to compile");
      if (s[2].type == TSQueryPredicateStepTypeCapture) {
        if (pred.op != Op::Eq) die("bundled highlights.scm failed to compile");
        pred.other_capture = s[2].value_id;
      } else if (pred.op == Op::Eq) {
        pred.text = string_value(s[2].value_id);
      } else {
        auto pattern_text = string_value(s[2].value_id);
        int code = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_MATCH_INVALID_UTF matters because node text comes straight from the document:
        // malformed UTF-8 there is something the pattern cannot match, where plain PCRE2_UTF would
        // make the match call fail.
        pred.regex = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_text.data()), pattern_text.size(),
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
        if (!pred.regex) die("bundled highlights.scm failed to compile");
        pcre2_jit_compile(pred.regex, PCRE2_JIT_COMPLETE);  // the interpreter serves if JIT is unavailable
      }
    }
    predicates_[pattern].push_back(std::move(pred));
  }

  TSQuery* query_ = nullptr;
  std::vector<std::string_view> capture_names_;
  std::vector<std::vector<Predicate>> predicates_;
};

namespace {

// Offsets are clamped to the text, so substr cannot throw: a node at 8 to 12 in a 10-byte text
// gives its last 2 bytes, and one wholly past the end gives an empty view.
std::string_view node_text(TSNode node, std::string_view text) {
  std::uint64_t a = ts_node_start_byte(node), b = ts_node_end_byte(node);
  if (a > text.size()) a = text.size();
  if (b > text.size()) b = text.size();
  if (b < a) b = a;
  return text.substr(a, b - a);
}

// One offset pair is enough, since callers ask only whether a regex matched and not where.
struct MatchData {
  pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
  MatchData() = default;
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  ~MatchData() { pcre2_match_data_free(md); }
};

// Tests one node's text t, before negation. The match m is needed for #eq? between two captures.
bool node_holds(const CompiledQuery::Predicate& p, std::string_view t, const TSQueryMatch& m, std::string_view text,
                MatchData& md) {
  switch (p.op) {
    case CompiledQuery::Op::Eq:
      if (p.other_capture) {
        // t must equal every node of the other capture; if that capture has no node in this match,
        // the loop finds nothing to refuse and the test holds.
        for (std::uint16_t k = 0; k < m.capture_count; ++k)
          if (m.captures[k].index == *p.other_capture && node_text(m.captures[k].node, text) != t) return false;
        return true;
      }
      return t == p.text;
    case CompiledQuery::Op::Match:
      // Zero is a match too: PCRE2 returns it when the pattern has more groups than the single
      // offset pair can hold. Negative values, no match or an error, count as false. The search is
      // unanchored, so a pattern needs ^ and $ to cover the whole node.
      return pcre2_match(p.regex, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), 0, 0, md.md, nullptr) >= 0;
    case CompiledQuery::Op::AnyOf:
      return std::find(p.strings.begin(), p.strings.end(), t) != p.strings.end();
  }
  return true;
}

// A predicate over a capture with no node in this match holds.
bool predicate_holds(const CompiledQuery::Predicate& p, const TSQueryMatch& m, std::string_view text,
                     MatchData& md) {
  // A quantified capture can hold several nodes in one match. Negation is applied per node before
  // combining: for #not-eq? against "a", nodes "a" and "b" give false and true, so the default
  // all-nodes rule drops the match.
  bool any_node = false, any_true = false, all_true = true;
  for (std::uint16_t k = 0; k < m.capture_count; ++k) {
    if (m.captures[k].index != p.capture) continue;
    any_node = true;
    bool h = node_holds(p, node_text(m.captures[k].node, text), m, text, md);
    if (p.negate) h = !h;
    any_true = any_true || h;
    all_true = all_true && h;
  }
  if (!any_node) return true;
  return p.any ? any_true : all_true;
}

// Tree-sitter's read callback. It offers the whole rest of the text as one chunk, and a length of
// zero tells the parser that the input has ended. The string must stay unchanged while the parse
// runs, as the parser reads from its buffer.
const char* read_parse_input(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* text = static_cast<const std::string*>(payload);
  if (byte_index >= text->size()) {
    *bytes_read = 0;
    return "";
  }
  std::size_t rest = text->size() - byte_index;
  *bytes_read = static_cast<std::uint32_t>(std::min<std::size_t>(rest, UINT32_MAX));
  return text->data() + byte_index;
}

// With a null old_tree this parses from scratch. Otherwise old_tree must already have been through
// ts_tree_edit, or subtrees would be reused at wrong positions. The const_cast only fits the void
// payload; the callback reads through a const pointer.
TSTree* parse_text(TSParser* parser, const TSTree* old_tree, const std::string& text) {
  TSInput input{};
  input.payload = const_cast<std::string*>(&text);
  input.read = read_parse_input;
  input.encoding = TSInputEncodingUTF8;
  input.decode = nullptr;
  return ts_parser_parse(parser, old_tree, input);
}

std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// Zero-based row, and column counted in bytes from the line start, not in characters.
struct Point {
  std::uint64_t row = 0, col = 0;
};

// Row and column of offset, counting from a known point at offset `from`.
Point advance(std::string_view text, std::uint64_t from, Point at, std::uint64_t offset) {
  // Needs from <= offset <= text.size(). In "ab\ncd" from 0 to 4 the newline at 2 makes row 1 and
  // line_start 3, so the column is 1. With no newline between, the distance is added to the known
  // column instead. A newline at offset itself is not counted, as it lies after the position.
  const char* p = text.data() + from;
  const char* end = text.data() + offset;
  const char* line_start = nullptr;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!nl) break;
    ++at.row;
    line_start = static_cast<const char*>(nl) + 1;
    p = line_start;
  }
  if (line_start) at.col = static_cast<std::uint64_t>(end - line_start);
  else at.col += offset - from;
  return at;
}

std::string point_error(std::string_view what, std::uint64_t row, std::uint64_t col, Point want) {
  return "invalid syntax edit: " + std::string(what) + " is row " + std::to_string(row) + ", column " +
         std::to_string(col) + " but its byte offset is at row " + std::to_string(want.row) + ", column " +
         std::to_string(want.col);
}

}  // namespace

// ---- DocumentSyntax ----

struct QueryScratch {
  // Working memory kept between collections to save allocating it each time. It is changed even
  // through a const DocumentSyntax, so two threads must not collect from the same document at
  // once.
  TSQueryCursor* cursor = ts_query_cursor_new();
  MatchData md;
  QueryScratch() = default;
  QueryScratch(const QueryScratch&) = delete;
  QueryScratch& operator=(const QueryScratch&) = delete;
  ~QueryScratch() { ts_query_cursor_delete(cursor); }
};

// Takes over the parser, which the destructor deletes; the query is shared.
DocumentSyntax::DocumentSyntax(SyntaxLanguage language, TSParser* parser, std::shared_ptr<const CompiledQuery> query)
    : language_(language), parser_(parser), query_(std::move(query)) {}

// Nulling the source's parser and tree leaves its destructor nothing to delete. The source also
// loses its query, so it can only be destroyed or assigned to.
DocumentSyntax::DocumentSyntax(DocumentSyntax&& o) noexcept
    : language_(o.language_),
      parser_(std::exchange(o.parser_, nullptr)),
      query_(std::move(o.query_)),
      tree_(std::exchange(o.tree_, nullptr)),
      text_(std::move(o.text_)),
      scratch_(std::move(o.scratch_)) {}

DocumentSyntax& DocumentSyntax::operator=(DocumentSyntax&& o) noexcept {
  // Without this test a self-move would delete the very parser and tree it is about to keep.
  if (this != &o) {
    if (tree_) ts_tree_delete(tree_);
    if (parser_) ts_parser_delete(parser_);
    language_ = o.language_;
    parser_ = std::exchange(o.parser_, nullptr);
    query_ = std::move(o.query_);
    tree_ = std::exchange(o.tree_, nullptr);
    text_ = std::move(o.text_);
    scratch_ = std::move(o.scratch_);
  }
  return *this;
}

DocumentSyntax::~DocumentSyntax() {
  if (tree_) ts_tree_delete(tree_);
  if (parser_) ts_parser_delete(parser_);
}

// Keeps parser and query, so parse_full can start again on the same object; parse_edit cannot,
// since it needs a tree to edit.
void DocumentSyntax::drop_tree() {
  if (tree_) ts_tree_delete(tree_);
  tree_ = nullptr;
  text_ = std::string();
}

// The tree is still owned by doc: the pointer goes stale at the next parse or drop_tree, and is
// null after drop_tree.
const TSTree* document_tree(const DocumentSyntax& doc) { return doc.tree_; }

namespace {

// Compiling a query takes longer than parsing a small file; a compiled query
// is only read while matching (each collection has its own cursor), so every
// document of a language shares one.
std::shared_ptr<const CompiledQuery> shared_query(SyntaxLanguage language, const TSLanguage* grammar) {
  static std::mutex mu;
  static auto* compiled = new std::array<std::shared_ptr<const CompiledQuery>, kSyntaxLanguageCount>();
  // Held while compiling as well, so two threads that ask for the same new language do not both
  // compile it. Requests for other languages wait during that time.
  std::lock_guard lock(mu);
  auto& q = (*compiled)[static_cast<std::size_t>(language)];
  if (!q) q = std::make_shared<const CompiledQuery>(grammar, highlight_query_text(language));
  return q;
}

}  // namespace

DocumentSyntax new_document_syntax(SyntaxLanguage language) {
  const TSLanguage* grammar = syntax_grammar(language);
  TSParser* parser = ts_parser_new();
  // A null grammar gets 0 here and so ends in the same failure as an unsupported version.
  const std::uint32_t abi = grammar ? ts_language_abi_version(grammar) : 0;
  if (abi != 13 && abi != 14) die("bundled grammar failed to load into tree-sitter Parser");
  if (!ts_parser_set_language(parser, grammar)) die("bundled grammar failed to load into tree-sitter Parser");
  return DocumentSyntax(language, parser, shared_query(language, grammar));
}

// Tokens come sorted by start, then end. They may overlap or repeat a range, because each capture
// of each kept match yields one. tree and text must belong together: predicates read the node text
// at the tree's offsets.
std::vector<HighlightToken> collect_highlight_tokens(const DocumentSyntax& doc, const TSTree* tree,
                                                     std::string_view text, std::optional<ByteRange> range) {
  std::vector<HighlightToken> tokens;
  if (!tree) return tokens;
  const CompiledQuery& q = *doc.query_;
  if (!doc.scratch_) doc.scratch_ = std::make_unique<QueryScratch>();
  TSQueryCursor* cursor = doc.scratch_->cursor;
  MatchData& md = doc.scratch_->md;
  // A kept cursor keeps its last range: set one every time (a refused range
  // leaves the whole tree, as on a new cursor).
  if (!range || !ts_query_cursor_set_byte_range(cursor, low32(range->start_byte), low32(range->end_byte)))
    ts_query_cursor_set_byte_range(cursor, 0, UINT32_MAX);
  ts_query_cursor_exec(cursor, q.get(), ts_tree_root_node(tree));
  TSQueryMatch m;
  while (ts_query_cursor_next_match(cursor, &m)) {
    bool keep = true;
    // All predicates of the pattern must hold; the first that fails drops the match with all its
    // captures.
    for (const auto& p : q.predicates(m.pattern_index)) {
      if (!predicate_holds(p, m, text, md)) {
        keep = false;
        break;
      }
    }
    if (!keep) continue;
    for (std::uint16_t k = 0; k < m.capture_count; ++k) {
      const TSNode node = m.captures[k].node;
      // The cursor's range selects matches that intersect it and does not clip them, so a token
      // can reach past the range or lie outside it.
      tokens.push_back({ts_node_start_byte(node), ts_node_end_byte(node), q.capture_name(m.captures[k].index)});
    }
  }
  // Matches mostly come in order already; sorting a sorted run changes nothing.
  const auto by_place = [](const HighlightToken& a, const HighlightToken& b) {
    // Equal ranges compare as equal, and the stable sort then leaves them in the order the cursor
    // delivered them.
    return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
  };
  if (!std::is_sorted(tokens.begin(), tokens.end(), by_place))
    std::stable_sort(tokens.begin(), tokens.end(), by_place);
  return tokens;
}

std::vector<HighlightToken> parse_full(DocumentSyntax& doc, std::string text) {
  // Stored before parsing because the read callback and the predicates work on doc.text_. The old
  // tree is not offered for reuse, as no edit describes how the texts differ.
  doc.text_ = std::move(text);
  TSTree* tree = parse_text(doc.parser_, nullptr, doc.text_);
  if (!tree) die("tree-sitter parse returned no tree");
  if (doc.tree_) ts_tree_delete(doc.tree_);
  doc.tree_ = tree;
  return collect_highlight_tokens(doc, tree, doc.text_, std::nullopt);
}

// Needs a tree from an earlier parse and an edit that fits the stored text and new_text. The old
// tree is copied, edited, and used for the new parse; the two trees are compared for the changed
// region, which is widened over old tokens before the new tokens are collected.
IncrementalResult parse_edit(DocumentSyntax& doc, const SyntaxEdit& edit, std::string new_text) {
  TSTree* old_tree = std::exchange(doc.tree_, nullptr);
  TSTree* before = ts_tree_copy(old_tree);  // unedited, to read the old tokens from
  std::string old_text = std::exchange(doc.text_, std::move(new_text));
  TSInputEdit e{};
  e.start_byte = low32(edit.start_byte);
  e.old_end_byte = low32(edit.old_end_byte);
  e.new_end_byte = low32(edit.new_end_byte);
  e.start_point = {low32(edit.start_row), low32(edit.start_col)};
  e.old_end_point = {low32(edit.old_end_row), low32(edit.old_end_col)};
  e.new_end_point = {low32(edit.new_end_row), low32(edit.new_end_col)};
  // Shifts the old tree's positions into the new text's coordinates. Both the reuse of subtrees
  // and the comparison of the trees below depend on it.
  ts_tree_edit(old_tree, &e);
  TSTree* tree = parse_text(doc.parser_, old_tree, doc.text_);
  if (!tree) die("tree-sitter incremental parse returned no tree");

  IncrementalResult out;
  std::uint32_t count = 0;
  TSRange* ranges = ts_tree_get_changed_ranges(old_tree, tree, &count);
  if (count > 0) {
    // Several ranges are merged into one that covers them all: 10 to 20 and 40 to 45 become 10 to
    // 45, with the unchanged bytes between included.
    out.changed = {ranges[0].start_byte, ranges[0].end_byte};
    for (std::uint32_t i = 1; i < count; ++i) {
      out.changed.start_byte = std::min<std::uint64_t>(out.changed.start_byte, ranges[i].start_byte);
      out.changed.end_byte = std::max<std::uint64_t>(out.changed.end_byte, ranges[i].end_byte);
    }
  } else {
    // The tree's structure can stay the same, as when a letter is typed inside an identifier. The
    // edited bytes are then the region, and the widening below extends it over the whole
    // identifier.
    out.changed = {edit.start_byte, edit.new_end_byte};
  }
  // Tree-sitter allocates this array and leaves it to the caller to free.
  std::free(ranges);

  // The page replaces every mark that touches the region. A mark that reached
  // across its edge (an identifier split by the edit: "Qqfn" becoming "Qq;fn")
  // would lose its outside part, which the region's tokens do not give back:
  // widen the region over every old token that touches it, in new positions.
  const std::uint64_t s = edit.start_byte, old_end = edit.old_end_byte, new_end = edit.new_end_byte;
  // Maps a new position to the old text. With start 10, old end 12 and new end 15, position 20
  // becomes 17. Position 13 lies inside the replaced bytes and has no counterpart, so it goes to
  // 10 as a lower bound or to 12 as an upper one.
  auto to_old = [&](std::uint64_t p, bool low) {
    if (p <= s) return p;
    if (p >= new_end) return p - new_end + old_end;
    return low ? s : old_end;
  };
  // The way back, rounded outwards. With the same edit, old 17 becomes 20, and old 11 becomes 10
  // as a low end or 15 as a high end.
  auto to_new_low = [&](std::uint64_t p) { return p <= s ? p : (p >= old_end ? p - old_end + new_end : s); };
  // Strictly less here, unlike the low end: a token that ends exactly at the edit's start is
  // stretched over the new bytes, since the edit may have joined on to it.
  auto to_new_high = [&](std::uint64_t p) { return p < s ? p : (p >= old_end ? p - old_end + new_end : new_end); };
  const std::uint64_t old_from = to_old(out.changed.start_byte, true);
  const std::uint64_t old_to = to_old(out.changed.end_byte, false);
  // Runs on the unedited copy with the old text, so offsets and predicates agree. The extra byte
  // on each side lets the cursor find tokens that merely touch the region.
  for (const auto& t : collect_highlight_tokens(doc, before, old_text,
                                                ByteRange{old_from > 0 ? old_from - 1 : 0, old_to + 1})) {
    // Touching counts as inside, hence the strict comparisons. The bounds are fixed before the
    // loop, so a widened region does not pull in further tokens.
    if (t.end_byte < old_from || t.start_byte > old_to) continue;
    // For "Qqfn" becoming "Qq;fn" the edit starts and ends at 2 and its new end is 3. The old
    // token 0 to 4 maps to 0 and 5, so the region covers the whole new text and both halves get
    // their tokens again.
    out.changed.start_byte = std::min(out.changed.start_byte, to_new_low(t.start_byte));
    out.changed.end_byte = std::max(out.changed.end_byte, to_new_high(t.end_byte));
  }
  ts_tree_delete(before);
  // Tokens that only touch the region are replaced on the page too: give them back.
  const ByteRange cursor{out.changed.start_byte > 0 ? out.changed.start_byte - 1 : 0, out.changed.end_byte + 1};
  // Tokens can extend beyond out.changed, for the cursor range is a byte wider on each side and
  // matches are not clipped to it.
  out.tokens = collect_highlight_tokens(doc, tree, doc.text_, cursor);
  // doc.tree_ has been null since the exchange at the top; from here the document again holds a
  // tree that matches its text.
  doc.tree_ = tree;
  ts_tree_delete(old_tree);
  return out;
}

// Confirms that the edit really turns old_text into new_text and that its rows and columns agree
// with its byte offsets. The first rule broken is the one reported. The order matters: the
// subtractions and substr calls further down rely on the bounds tested first.
Result<void> check_syntax_edit(const SyntaxEdit& e, std::string_view old_text, std::string_view new_text) {
  auto fail = [](std::string m) { return Result<void>(make_error("invalid syntax edit: " + std::move(m))); };
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  if (e.old_end_byte > old_text.size())
    return fail("oldEndByte " + n(e.old_end_byte) + " is past the end of the old text (" + n(old_text.size()) +
                " bytes)");
  if (e.new_end_byte > new_text.size())
    return fail("newEndByte " + n(e.new_end_byte) + " is past the end of the new text (" + n(new_text.size()) +
                " bytes)");
  if (e.start_byte > e.old_end_byte || e.start_byte > e.new_end_byte)
    return fail("startByte " + n(e.start_byte) + " is after oldEndByte " + n(e.old_end_byte) + " or newEndByte " +
                n(e.new_end_byte));
  // The bytes after the edit must be equally many in both texts. An old text of 10 bytes with old
  // end 6 has a tail of 4, so a new end of 9 requires a new text of 13 bytes.
  const std::uint64_t old_tail = old_text.size() - e.old_end_byte;
  if (new_text.size() - e.new_end_byte != old_tail)
    return fail("the old text's " + n(old_text.size()) + " bytes do not become the new text's " +
                n(new_text.size()) + " bytes");
  // Compares the whole prefix and suffix, so the cost grows with the size of the text, not of the
  // edit.
  if (old_text.substr(0, e.start_byte) != new_text.substr(0, e.start_byte) ||
      old_text.substr(e.old_end_byte) != new_text.substr(e.new_end_byte))
    return fail("the texts differ outside the edited bytes");
  // Counted once from the top of the text; both end points continue from here instead of counting
  // the prefix again.
  const Point start = advance(old_text, 0, {}, e.start_byte);
  if (start.row != e.start_row || start.col != e.start_col)
    return Result<void>(make_error(point_error("the start", e.start_row, e.start_col, start)));
  const Point old_end = advance(old_text, e.start_byte, start, e.old_end_byte);
  if (old_end.row != e.old_end_row || old_end.col != e.old_end_col)
    return Result<void>(make_error(point_error("the old end", e.old_end_row, e.old_end_col, old_end)));
  // Starting from the old text's point is valid because the prefixes were found equal above.
  const Point new_end = advance(new_text, e.start_byte, start, e.new_end_byte);
  if (new_end.row != e.new_end_row || new_end.col != e.new_end_col)
    return Result<void>(make_error(point_error("the new end", e.new_end_row, e.new_end_col, new_end)));
  return {};
}

}  // namespace zv
