#pragma once
// Back-end syntax highlighting: the 18 compiled-in tree-sitter grammars with
// their highlight queries, one document's parse state, full and incremental
// parses, and the highlight tokens of a tree (with the queries' text
// predicates evaluated here). No locks: the registry (syntax/registry.hpp)
// keeps the states and says who may touch one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct TSParser;
struct TSQuery;
struct TSTree;
struct TSLanguage;

namespace zv {

enum class SyntaxLanguage : std::uint8_t {
  Rust, JavaScript, TypeScript, Tsx, Python, Json, Go, C, Cpp, Java,
  Ruby, Php, Shell, Yaml, Toml, Html, Css, Sql,
};
inline constexpr std::size_t kSyntaxLanguageCount = 18;

// From a display name of language detection ("C++", "TypeScript (TSX)");
// exact and case-sensitive.
std::optional<SyntaxLanguage> syntax_language_from_name(std::string_view display_name);
// The name replies carry ("Cpp", "Tsx").
std::string_view write_syntax_language(SyntaxLanguage language);

// The query text compiled for a language. C++ builds on C, TypeScript and TSX
// on JavaScript: the base query, one LF, then the grammar's own.
std::string_view highlight_query_text(SyntaxLanguage language);
std::string_view build_cpp_highlight_query();

struct HighlightToken {
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;  // exclusive
  // Capture name without "@"; points at process-lifetime storage.
  std::string_view capture;
  bool operator==(const HighlightToken&) const = default;
};

struct ByteRange {
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
};

// One edit as the page describes it: UTF-8 byte offsets, 0-based rows split
// at LF, columns in bytes from the line's start.
struct SyntaxEdit {
  std::uint64_t start_byte = 0, old_end_byte = 0, new_end_byte = 0;
  std::uint64_t start_row = 0, start_col = 0;
  std::uint64_t old_end_row = 0, old_end_col = 0;
  std::uint64_t new_end_row = 0, new_end_col = 0;
};

// Whether edit turns old_text into new_text: offsets inside both texts, start
// before both ends, the text outside the edit unchanged, and each point the
// row and column of its byte offset. The error says which value is wrong.
Result<void> check_syntax_edit(const SyntaxEdit& edit, std::string_view old_text, std::string_view new_text);

class CompiledQuery;
struct QueryScratch;
struct IncrementalResult;

// One document's parse state. Move-only; frees its parser, query and tree.
class DocumentSyntax {
 public:
  DocumentSyntax(DocumentSyntax&&) noexcept;
  DocumentSyntax& operator=(DocumentSyntax&&) noexcept;
  DocumentSyntax(const DocumentSyntax&) = delete;
  DocumentSyntax& operator=(const DocumentSyntax&) = delete;
  ~DocumentSyntax();

  SyntaxLanguage language() const { return language_; }
  bool has_tree() const { return tree_ != nullptr; }
  // The text the tree was parsed from (kept to check the next edit against).
  const std::string& parsed_text() const { return text_; }
  void drop_tree();

 private:
  DocumentSyntax(SyntaxLanguage language, TSParser* parser, std::shared_ptr<const CompiledQuery> query);
  friend DocumentSyntax new_document_syntax(SyntaxLanguage language);
  friend std::vector<HighlightToken> parse_full(DocumentSyntax& doc, std::string text);
  friend IncrementalResult parse_edit(DocumentSyntax& doc, const SyntaxEdit& edit, std::string new_text);
  friend std::vector<HighlightToken> collect_highlight_tokens(const DocumentSyntax& doc, const TSTree* tree,
                                                              std::string_view text,
                                                              std::optional<ByteRange> range);
  friend const TSTree* document_tree(const DocumentSyntax& doc);

  SyntaxLanguage language_;
  TSParser* parser_ = nullptr;
  std::shared_ptr<const CompiledQuery> query_;
  TSTree* tree_ = nullptr;
  std::string text_;
  // The query cursor and regex match data, kept between collections.
  mutable std::unique_ptr<QueryScratch> scratch_;
};

// A parser for the language's grammar and its compiled query (compiled once
// per language and shared, read-only, by every document), no tree. A grammar
// or query that fails to load is a broken build: the process ends.
DocumentSyntax new_document_syntax(SyntaxLanguage language);

// Parses text from scratch, replaces the tree, returns every token. The
// entry keeps the text (moved in, not copied).
std::vector<HighlightToken> parse_full(DocumentSyntax& doc, std::string text);

struct IncrementalResult {
  std::vector<HighlightToken> tokens;
  ByteRange changed;
};

// Applies edit to the stored tree (check it first with check_syntax_edit),
// re-parses new_text from it and returns the tokens of the changed region.
// Needs a tree.
IncrementalResult parse_edit(DocumentSyntax& doc, const SyntaxEdit& edit, std::string new_text);

// The sorted tokens of tree (parsed from text), limited to range when given.
std::vector<HighlightToken> collect_highlight_tokens(const DocumentSyntax& doc, const TSTree* tree,
                                                     std::string_view text, std::optional<ByteRange> range);
const TSTree* document_tree(const DocumentSyntax& doc);

// The grammar behind a language (for tests and tools).
const TSLanguage* syntax_grammar(SyntaxLanguage language);

}  // namespace zv
