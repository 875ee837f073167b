#pragma once
// Text encodings and line endings of documents: the seven encoding kinds,
// sniffing a kind from the first bytes, decoding byte ranges to UTF-8 text,
// finding line breaks in raw bytes without decoding, the lossless test,
// line-ending counts, normalisation and detection, and encoding text back to
// bytes. Pure computation over byte ranges and strings: no file access, no
// locks. Decoding and encoding follow the WHATWG Encoding Standard for
// UTF-16LE, UTF-16BE and windows-1252.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

enum class EncodingKind : std::uint8_t {
  Utf8 = 0,
  Utf8Bom = 1,
  Utf16Le = 2,
  Utf16Be = 3,
  Utf16LeNoBom = 4,
  Utf16BeNoBom = 5,
  Windows1252 = 6,
};

// "utf-8", "utf-8-bom", ... (the JSON form, "encodingId").
std::string_view encoding_id(EncodingKind kind);
// "UTF-8", "UTF-8 with BOM", ... (the "encoding" text of replies).
std::string_view encoding_display_name(EncodingKind kind);
// "Utf8", "Utf8Bom", ... (debug forms only).
std::string_view encoding_variant_name(EncodingKind kind);
std::optional<EncodingKind> encoding_from_id(std::string_view id);
// 3 for Utf8Bom, 2 for Utf16Le/Utf16Be, else 0.
std::size_t bom_length(EncodingKind kind);
// Utf8Bom, Utf16Le, Utf16Be.
bool has_bom(EncodingKind kind);
// Where a document's text starts: min(data length, BOM length).
inline std::uint64_t text_start(std::uint64_t len, EncodingKind kind) {
  const std::uint64_t b = bom_length(kind);
  return len < b ? len : b;
}
bool is_utf16(EncodingKind kind);

enum class LineEnding : std::uint8_t { LF = 0, CRLF = 1, CR = 2 };
std::string_view line_ending_name(LineEnding e);  // "LF", "CRLF", "CR"
std::optional<LineEnding> line_ending_from_name(std::string_view name);

struct LineEndingCounts {
  std::uint64_t lf = 0;    // LF not preceded by CR
  std::uint64_t crlf = 0;  // CR followed by LF
  std::uint64_t cr = 0;    // CR not followed by LF
};

// The unit that ends a line in raw bytes. Only LF ends a line: a lone CR never
// does, and in CRLF the break is the LF.
enum class LineBreakUnit : std::uint8_t { Byte0A, Utf16Le0A00, Utf16Be000A };
LineBreakUnit line_break_unit(EncodingKind kind);

// A cursor over raw document bytes. Each break is given as the offset just
// after it (the start of the next line). For UTF-16 units the alignment is that
// of the first pos; a final odd byte is never part of a unit.
// Reads `data` directly: when it is mapped memory, call inside
// guard_mapped_reads (platform/mapped_guard.hpp).
struct LineBreaks {
  const std::uint8_t* data = nullptr;
  std::uint64_t len = 0;  // the whole data length
  std::uint64_t pos = 0;
  std::uint64_t end = 0;
  LineBreakUnit unit = LineBreakUnit::Byte0A;
};
LineBreaks make_line_breaks(const std::uint8_t* data, std::uint64_t len, std::uint64_t pos,
                            std::uint64_t end, LineBreakUnit unit);
std::optional<std::uint64_t> next_line_break(LineBreaks& lb);
// Skips n breaks; 0 when all were skipped, else how many were left to skip.
std::uint64_t line_breaks_advance_by(LineBreaks& lb, std::uint64_t n);
// Skips n breaks and gives the next one.
std::optional<std::uint64_t> line_breaks_nth(LineBreaks& lb, std::uint64_t n);

struct EncodeError {
  char32_t ch = 0xFFFD;
  EncodingKind encoding = EncodingKind::Windows1252;
};
// the character 'Ā' (U+0100) cannot be saved as Windows-1252
std::string encode_error_message(const EncodeError& e);
// EncodeError { encoding: Windows1252, ch: 'Ā' }
std::string encode_error_debug(const EncodeError& e);

EncodingKind sniff_encoding(const std::uint8_t* data, std::size_t len);
// Utf8 or Windows1252. `cut`: the sample was cut from a longer file.
EncodingKind classify_utf8_or_1252(const std::uint8_t* data, std::size_t len, bool cut);

bool is_valid_utf8(const std::uint8_t* data, std::size_t len);
// Valid UTF-8 except, possibly, for an incomplete sequence at the very end.
bool is_valid_utf8_but_cut_end(const std::uint8_t* data, std::size_t len);

// Decodes with U+FFFD for every malformed sequence. No BOM handling: pass the
// range after the BOM. Valid UTF-8 in kinds 0 and 1 is returned as is.
std::string decode_bytes(const std::uint8_t* data, std::size_t len, EncodingKind kind);
bool decodes_without_loss(const std::uint8_t* data, std::size_t len, EncodingKind kind);

LineEndingCounts count_line_endings(std::string_view text);
// Every CRLF and lone CR becomes LF; a text without CR is returned unchanged.
std::string normalize_line_endings(std::string text);
LineEnding line_ending_from_counts(const LineEndingCounts& c);
LineEnding detect_line_ending(const std::uint8_t* data, std::size_t len, EncodingKind kind);

// The text's bytes in the kind, never with a BOM.
Result<std::string> encode_text_or_message(std::string_view text, EncodingKind kind);
// The same, keeping the failing character: ok() == false carries `error`.
struct EncodedText {
  std::string bytes;
  std::optional<EncodeError> error;
};
EncodedText encode_text(std::string_view text, EncodingKind kind);

// Members of a reply object being written.
void write_encoding_id_field(Json& obj, EncodingKind kind);
void write_line_ending_field(Json& obj, LineEnding e);

}  // namespace zv
