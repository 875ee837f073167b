/*
 * Turns document bytes into UTF-8 text and back, and guesses from the first bytes which encoding
 * and line ending a file uses. The UTF-8 work, from validity tests to lossy decoding and reading
 * text for encoding, rests on one step function that classifies the sequence at a position and
 * says how far to move. Sniffing looks for a BOM, then for the zero-byte pattern of UTF-16, and
 * last weighs UTF-8 against windows-1252. Line breaks are found in raw bytes through a cursor that
 * the caller owns and each call advances. Apart from such cursors no state is kept between calls.
 */
#include "fileio/encoding.hpp"

#include <array>
#include <cstring>

#include "fileio/scan.hpp"

namespace zv {

namespace {

struct KindInfo {
  std::string_view id;
  std::string_view display;
  std::string_view variant;
};

// The order must match the values of EncodingKind: info() uses the value as an index, and
// encoding_from_id turns a position back into a kind. Position 6, for example, is Windows1252.
constexpr std::array<KindInfo, 7> kKinds{{
    {"utf-8", "UTF-8", "Utf8"},
    {"utf-8-bom", "UTF-8 with BOM", "Utf8Bom"},
    {"utf-16le", "UTF-16 LE", "Utf16Le"},
    {"utf-16be", "UTF-16 BE", "Utf16Be"},
    {"utf-16le-nobom", "UTF-16 LE (no BOM)", "Utf16LeNoBom"},
    {"utf-16be-nobom", "UTF-16 BE (no BOM)", "Utf16BeNoBom"},
    {"windows-1252", "Windows-1252", "Windows1252"},
}};

// There is no range check, so the kind must be one of the seven declared values.
const KindInfo& info(EncodingKind k) { return kKinds[static_cast<std::size_t>(k)]; }

// Bytes 80..9F of windows-1252 (WHATWG index); the rest map to themselves.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One UTF-8 step at p (n bytes left, n > 0).
// kind: 0 valid (len bytes, cp), 1 invalid (len bytes form the maximal
// subpart), 2 incomplete: a valid prefix cut by the end of the data.
struct Utf8Step {
  int kind;
  // At least 1 in every result, which is what lets the loops that add it to their position come to
  // an end.
  int len;
  // U+FFFD unless kind is 0.
  char32_t cp;
};

// The lead byte gives the number of following bytes and the first payload bits, and each following
// byte adds six more. For E2 82 AC, need is 2 and cp goes from 0x02 to 0x82 to 0x20AC.
inline Utf8Step utf8_step(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return {0, 1, b0};
  int need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  // C0 and C1 could only start overlong forms of ASCII, so they fall to the last branch, together
  // with stray continuation bytes and F5 to FF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
    // encode a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, 1, 0xFFFD};
  }
  for (int k = 1; k <= need; ++k) {
    // Tested before p[k] is read. With only E2 82 left, the loop stops at k = 2 and reports an
    // incomplete sequence of two bytes.
    if (static_cast<std::size_t>(k) >= n) return {2, k, 0xFFFD};
    const std::uint8_t b = p[k];
    // The offending byte is not counted in the length, so it is examined again as a new start: E2
    // 82 41 gives an error of length 2, then the letter A.
    if (b < lo || b > hi) return {1, k, 0xFFFD};
    // The narrowed range applies to the second byte alone.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {0, need + 1, cp};
}

// Skips ASCII quickly; returns the index of the first byte >= 0x80 (or len).
inline std::size_t skip_ascii(const std::uint8_t* d, std::size_t i, std::size_t len) {
  while (i + 8 <= len) {
    std::uint64_t w;
    // Copying avoids an unaligned read. The mask tests the top bit of all eight bytes at once, so
    // byte order does not matter, and the loop below finds the exact byte.
    std::memcpy(&w, d + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < len && d[i] < 0x80) ++i;
  return i;
}

// The value is not checked: a surrogate would be written as three bytes, which is why decode_utf16
// replaces unpaired ones first. As an example, U+00E9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads two bytes, so the caller must have checked that both exist.
inline std::uint16_t unit_at(const std::uint8_t* p, bool be) {
  return be ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
            : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool is_be(EncodingKind k) { return k == EncodingKind::Utf16Be || k == EncodingKind::Utf16BeNoBom; }

// Works unit by unit and joins surrogate pairs. D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200),
// which is U+1F600.
std::string decode_utf16(const std::uint8_t* d, std::size_t len, bool be) {
  std::string out;
  out.reserve(len / 2 + 4);
  std::size_t i = 0;
  while (i + 1 < len) {
    const std::uint16_t u = unit_at(d + i, be);
    i += 2;
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= len) {
        // A lead surrogate at the end of the input, with or without an odd
        // byte after it, is one error, as the WHATWG decoder counts it.
        append_utf8(out, 0xFFFD);
        // Moving to the end keeps the odd-byte check after the loop from adding a second U+FFFD.
        i = len;
        break;
      }
      const std::uint16_t u2 = unit_at(d + i, be);
      if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
        i += 2;
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (u2 - 0xDC00)));
        continue;
      }
      // Only the lead is consumed here. The unit after it is read again in the next round, so D800
      // 0041 gives U+FFFD and then the letter A.
      append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < len) append_utf8(out, 0xFFFD);  // odd trailing byte
  return out;
}

// Strict at the end of the data: an odd length or a lead surrogate in the last unit fails. Empty
// input passes.
bool utf16_well_formed(const std::uint8_t* d, std::size_t len, bool be) {
  if (len % 2) return false;
  for (std::size_t i = 0; i < len; i += 2) {
    const std::uint16_t u = unit_at(d + i, be);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= len) return false;
      const std::uint16_t u2 = unit_at(d + i + 2, be);
      if (u2 < 0xDC00 || u2 > 0xDFFF) return false;
      // Steps over the trail surrogate, which the next round would otherwise reject as unpaired.
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string decode_1252(const std::uint8_t* d, std::size_t len) {
  std::string out;
  out.reserve(len + len / 8);
  std::size_t i = 0;
  while (i < len) {
    const std::size_t j = skip_ascii(d, i, len);
    out.append(reinterpret_cast<const char*>(d + i), j - i);
    if (j >= len) break;
    const std::uint8_t b = d[j];
    // Bytes from A0 up equal their code points; those below go through the table, so 80 becomes
    // U+20AC.
    append_utf8(out, b < 0xA0 ? kCp1252High[b - 0x80] : b);
    i = j + 1;
  }
  return out;
}

// Valid sequences are copied as they are, and each invalid or incomplete piece becomes a single
// U+FFFD.
std::string decode_utf8_lossy(const std::uint8_t* d, std::size_t len) {
  std::string out;
  out.reserve(len + 16);
  std::size_t i = 0;
  while (i < len) {
    const std::size_t j = skip_ascii(d, i, len);
    out.append(reinterpret_cast<const char*>(d + i), j - i);
    i = j;
    if (i >= len) break;
    const Utf8Step s = utf8_step(d + i, len - i);
    if (s.kind == 0) {
      out.append(reinterpret_cast<const char*>(d + i), s.len);
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += s.len;
  }
  return out;
}

// Code points of UTF-8 text (invalid bytes read as U+FFFD).
template <class F>
void for_each_char(std::string_view text, F&& f) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step s = utf8_step(d + i, text.size() - i);
    f(s.kind == 0 ? s.cp : char32_t{0xFFFD});
    i += s.len;
  }
}

std::optional<std::uint8_t> cp1252_byte(char32_t c) {
  // U+0080 to U+009F are kept out of this shortcut because most of those bytes mean other
  // characters. U+0081 is still found in the table, but U+0085 is not and gives no byte.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (std::size_t k = 0; k < kCp1252High.size(); ++k)
    if (kCp1252High[k] == c) return static_cast<std::uint8_t>(0x80 + k);
  return std::nullopt;
}

}  // namespace

std::string_view encoding_id(EncodingKind kind) { return info(kind).id; }
std::string_view encoding_display_name(EncodingKind kind) { return info(kind).display; }
std::string_view encoding_variant_name(EncodingKind kind) { return info(kind).variant; }

// The match is exact, including case; an unknown id gives an empty result.
std::optional<EncodingKind> encoding_from_id(std::string_view id) {
  for (std::size_t k = 0; k < kKinds.size(); ++k)
    if (kKinds[k].id == id) return static_cast<EncodingKind>(k);
  return std::nullopt;
}

std::size_t bom_length(EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf8Bom: return 3;
    case EncodingKind::Utf16Le:
    case EncodingKind::Utf16Be: return 2;
    default: return 0;
  }
}

bool has_bom(EncodingKind kind) { return bom_length(kind) != 0; }

bool is_utf16(EncodingKind kind) {
  return kind == EncodingKind::Utf16Le || kind == EncodingKind::Utf16Be ||
         kind == EncodingKind::Utf16LeNoBom || kind == EncodingKind::Utf16BeNoBom;
}

std::string_view line_ending_name(LineEnding e) {
  switch (e) {
    case LineEnding::CRLF: return "CRLF";
    case LineEnding::CR: return "CR";
    default: return "LF";
  }
}

std::optional<LineEnding> line_ending_from_name(std::string_view name) {
  if (name == "LF") return LineEnding::LF;
  if (name == "CRLF") return LineEnding::CRLF;
  if (name == "CR") return LineEnding::CR;
  return std::nullopt;
}

// In UTF-8 and windows-1252 the byte 0A occurs only as a line feed, so a byte search is enough. In
// UTF-16 it can be half of another character, such as U+010A, so whole units must be compared.
LineBreakUnit line_break_unit(EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf16Le:
    case EncodingKind::Utf16LeNoBom: return LineBreakUnit::Utf16Le0A00;
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16BeNoBom: return LineBreakUnit::Utf16Be000A;
    default: return LineBreakUnit::Byte0A;
  }
}

LineBreaks make_line_breaks(const std::uint8_t* data, std::uint64_t len, std::uint64_t pos,
                            std::uint64_t end, LineBreakUnit unit) {
  return LineBreaks{data, len, pos, end, unit};
}

// In "abc\ndef" searched from 0, the first call returns 4, and the second returns nothing and
// leaves pos at 7.
std::optional<std::uint64_t> next_line_break(LineBreaks& lb) {
  if (lb.unit == LineBreakUnit::Byte0A) {
    // An end beyond the data is cut back to its length, so the search stays inside the buffer.
    const std::uint64_t stop = lb.end < lb.len ? lb.end : lb.len;
    if (lb.pos >= stop) return std::nullopt;
    const void* hit = std::memchr(lb.data + lb.pos, '\n', stop - lb.pos);
    if (!hit) {
      lb.pos = stop > lb.pos ? stop : lb.pos;
      return std::nullopt;
    }
    const std::uint64_t p = static_cast<const std::uint8_t*>(hit) - lb.data;
    lb.pos = p + 1;
    return p + 1;
  }
  return scan::next_utf16_break(lb.data, lb.len, lb.pos, lb.end,
                                lb.unit == LineBreakUnit::Utf16Be000A);
}

// With three breaks left and n = 5 it returns 2, and the cursor is then used up.
std::uint64_t line_breaks_advance_by(LineBreaks& lb, std::uint64_t n) {
  while (n > 0) {
    if (!next_line_break(lb)) return n;
    --n;
  }
  return 0;
}

// n counts from zero, so 0 gives the next break. A failed call still moves the cursor.
std::optional<std::uint64_t> line_breaks_nth(LineBreaks& lb, std::uint64_t n) {
  if (line_breaks_advance_by(lb, n) != 0) return std::nullopt;
  return next_line_break(lb);
}

std::string encode_error_message(const EncodeError& e) {
  std::string ch;
  append_utf8(ch, e.ch);
  char hex[16];
  // Pads to at least four digits, as in U+0100; larger code points use more.
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(e.ch));
  return "the character '" + ch + "' (U+" + hex + ") cannot be saved as " +
         std::string(encoding_display_name(e.encoding));
}

std::string encode_error_debug(const EncodeError& e) {
  std::string ch;
  if (e.ch == '\'' || e.ch == '\\') {
    ch = std::string("\\") + static_cast<char>(e.ch);
  } else if (e.ch < 0x20 || e.ch == 0x7F || (e.ch >= 0x80 && e.ch < 0xA0)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(e.ch));
    ch = buf;
  } else {
    append_utf8(ch, e.ch);
  }
  return "EncodeError { encoding: " + std::string(encoding_variant_name(e.encoding)) + ", ch: '" +
         ch + "' }";
}

// A sequence cut off by the end of the data counts as invalid here; is_valid_utf8_but_cut_end is
// the form that accepts it.
bool is_valid_utf8(const std::uint8_t* d, std::size_t len) {
  std::size_t i = 0;
  while (i < len) {
    i = skip_ascii(d, i, len);
    if (i >= len) break;
    const Utf8Step s = utf8_step(d + i, len - i);
    if (s.kind != 0) return false;
    i += s.len;
  }
  return true;
}

bool is_valid_utf8_but_cut_end(const std::uint8_t* d, std::size_t len) {
  std::size_t i = 0;
  while (i < len) {
    i = skip_ascii(d, i, len);
    if (i >= len) break;
    const Utf8Step s = utf8_step(d + i, len - i);
    if (s.kind == 1) return false;
    if (s.kind == 2) return true;  // reaches the end by construction
    i += s.len;
  }
  return true;
}

// Text that is valid, or valid up to a cut, is UTF-8 at once. Otherwise valid multi-byte
// characters are weighed against errors, so a mostly sound UTF-8 file with a few bad bytes keeps
// its kind.
EncodingKind classify_utf8_or_1252(const std::uint8_t* d, std::size_t len, bool cut) {
  if (is_valid_utf8(d, len)) return EncodingKind::Utf8;
  if (cut && is_valid_utf8_but_cut_end(d, len)) return EncodingKind::Utf8;
  std::uint64_t leads = 0, errors = 0;
  std::size_t i = 0;
  while (i < len) {
    i = skip_ascii(d, i, len);
    if (i >= len) break;
    const Utf8Step s = utf8_step(d + i, len - i);
    if (s.kind == 0) {
      if (d[i] >= 0xC0) ++leads;
    } else if (s.kind == 1) {
      ++errors;
    } else if (!cut) {
      ++errors;
    }
    i += s.len;
  }
  // UTF-8 needs at least four valid sequences for each error: with two errors, 8 are enough and 7
  // give windows-1252.
  if (leads == 0 || leads < 4 * errors) return EncodingKind::Windows1252;
  return EncodingKind::Utf8;
}

EncodingKind sniff_encoding(const std::uint8_t* d, std::size_t len) {
  if (len >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) return EncodingKind::Utf8Bom;
  // Too short for a UTF-16 BOM, and the two-byte read below would run past the data. Empty input
  // ends up as Utf8.
  if (len < 2) return classify_utf8_or_1252(d, len, false);
  // Read as little endian whatever the file is, so the bytes FF FE give 0xFEFF and FE FF give
  // 0xFFFE.
  const std::uint16_t first = static_cast<std::uint16_t>(d[0] | (d[1] << 8));
  if (first == 0xFEFF) return EncodingKind::Utf16Le;
  if (first == 0xFFFE) return EncodingKind::Utf16Be;
  const std::size_t sample = len < 65536 ? len : 65536;
  // Shorter data is never taken for UTF-16 without a BOM.
  if (len >= 16) {
    const std::size_t even = sample & ~std::size_t{1};
    std::size_t e = 0, o = 0;
    for (std::size_t i = 0; i < even; i += 2) {
      // Latin text in UTF-16 has a zero in nearly every high byte, which lies at odd offsets in
      // little endian and at even ones in big endian.
      e += d[i] == 0;
      o += d[i + 1] == 0;
    }
    // For a 1000-byte sample, one side needs at least 200 zeros among its 500 bytes, and the other
    // may have at most 25.
    const std::size_t high = even / 5;
    const std::size_t low = sample / 40;
    if (o >= high && e <= low) return EncodingKind::Utf16LeNoBom;
    if (e >= high && o <= low) return EncodingKind::Utf16BeNoBom;
  }
  return classify_utf8_or_1252(d, sample, len > 65536);
}

std::string decode_bytes(const std::uint8_t* d, std::size_t len, EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf8:
    case EncodingKind::Utf8Bom:
      if (is_valid_utf8(d, len)) return std::string(reinterpret_cast<const char*>(d), len);
      return decode_utf8_lossy(d, len);
    case EncodingKind::Windows1252: return decode_1252(d, len);
    // A BOM left in the range would come out as U+FEFF in the text, so callers start at
    // text_start.
    default: return decode_utf16(d, len, is_be(kind));
  }
}

bool decodes_without_loss(const std::uint8_t* d, std::size_t len, EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf8:
    case EncodingKind::Utf8Bom: return is_valid_utf8(d, len);
    case EncodingKind::Windows1252: return true;
    default: return utf16_well_formed(d, len, is_be(kind));
  }
}

// Counts all LFs, then takes away those that belong to a CRLF. For "a\r\nb\nc\r", two LFs in total
// and one CRLF leave lf = 1, with cr = 1.
LineEndingCounts count_line_endings(std::string_view text) {
  LineEndingCounts c;
  const char* p = text.data();
  const std::size_t n = text.size();
  const std::uint64_t all_lf =
      scan::count_breaks(reinterpret_cast<const std::uint8_t*>(p), n, 0, n, LineBreakUnit::Byte0A);
  std::size_t i = 0;
  while (i < n) {
    const void* hit = std::memchr(p + i, '\r', n - i);
    if (!hit) break;
    const std::size_t at = static_cast<const char*>(hit) - p;
    // A CR in the last position counts as a lone CR, even if the sample was cut just before its
    // LF.
    if (at + 1 < n && p[at + 1] == '\n') {
      ++c.crlf;
      i = at + 2;
    } else {
      ++c.cr;
      i = at + 1;
    }
  }
  c.lf = all_lf - c.crlf;
  return c;
}

std::string normalize_line_endings(std::string text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const void* first = std::memchr(p, '\r', n);
  if (!first) return text;
  std::string out;
  // The result is never longer than the input, so this one reservation is enough.
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const void* hit = std::memchr(p + i, '\r', n - i);
    if (!hit) {
      out.append(p + i, n - i);
      break;
    }
    const std::size_t at = static_cast<const char*>(hit) - p;
    out.append(p + i, at - i);
    out.push_back('\n');
    // Steps over both bytes of a CRLF so that it yields one LF: "a\r\n\rb" becomes "a\n\nb".
    i = (at + 1 < n && p[at + 1] == '\n') ? at + 2 : at + 1;
  }
  return out;
}

// CR must beat both others and CRLF must beat LF. Ties between those two, and text without breaks,
// give LF.
LineEnding line_ending_from_counts(const LineEndingCounts& c) {
  if (c.cr > c.lf && c.cr > c.crlf) return LineEnding::CR;
  if (c.crlf > c.lf) return LineEnding::CRLF;
  return LineEnding::LF;
}

LineEnding detect_line_ending(const std::uint8_t* d, std::size_t len, EncodingKind kind) {
  const std::size_t start = text_start(len, kind);
  const std::size_t stop = start + 65536 < len ? start + 65536 : len;
  // Decoding first lets one counter serve all kinds. A character split by the cut becomes U+FFFD,
  // which does not affect the counts.
  const std::string sample = decode_bytes(d + start, stop - start, kind);
  return line_ending_from_counts(count_line_endings(sample));
}

EncodedText encode_text(std::string_view text, EncodingKind kind) {
  EncodedText r;
  switch (kind) {
    case EncodingKind::Utf8:
    // The bytes are copied without a validity check, so malformed text stays malformed.
    case EncodingKind::Utf8Bom: r.bytes.assign(text); return r;
    case EncodingKind::Windows1252: {
      r.bytes.reserve(text.size());
      bool failed = false;
      for_each_char(text, [&](char32_t c) {
        // for_each_char cannot be stopped early, so the flag turns the remaining calls into no-ops
        // and keeps the first failing character.
        if (failed) return;
        const auto b = cp1252_byte(c);
        // Malformed UTF-8 in the text arrives as U+FFFD, which has no windows-1252 byte and so
        // fails here too.
        if (!b) {
          failed = true;
          r.error = EncodeError{c, kind};
          return;
        }
        r.bytes.push_back(static_cast<char>(*b));
      });
      // Partial output is dropped, so an error never comes with bytes.
      if (failed) r.bytes.clear();
      return r;
    }
    default: {
      const bool be = is_be(kind);
      // Enough for any input: one byte of UTF-8 text yields at most two bytes of UTF-16.
      r.bytes.reserve(text.size() * 2);
      auto put = [&](std::uint16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (be) {
          r.bytes.push_back(hi);
          r.bytes.push_back(lo);
        } else {
          r.bytes.push_back(lo);
          r.bytes.push_back(hi);
        }
      };
      for_each_char(text, [&](char32_t c) {
        if (c >= 0x10000) {
          // For U+1F600, v is 0xF600; its upper bits give D83D and its lower ten bits DE00.
          const char32_t v = c - 0x10000;
          put(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
          put(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
          // utf8_step rejects encoded surrogates, so c is never one and fits a single unit.
          put(static_cast<std::uint16_t>(c));
        }
      });
      return r;
    }
  }
}

Result<std::string> encode_text_or_message(std::string_view text, EncodingKind kind) {
  EncodedText e = encode_text(text, kind);
  if (e.error) return make_error(encode_error_message(*e.error));
  return std::move(e.bytes);
}

void write_encoding_id_field(Json& obj, EncodingKind kind) {
  obj["encodingId"] = std::string(encoding_id(kind));
}

void write_line_ending_field(Json& obj, LineEnding e) {
  obj["lineEnding"] = std::string(line_ending_name(e));
}

}  // namespace zv
