/*
 * Checks the way from raw file bytes to text and back: guessing the encoding, decoding with
 * replacement characters, handling line endings, finding line breaks, and encoding for saving. The
 * EncodingKind selects how bytes are decoded, so several tables pair a byte string with a kind.
 * Many byte strings carry an explicit length, because a plain literal would end at its first zero
 * byte. The break scanners are compared with a plain loop written in the test.
 */
#include "fileio/encoding.hpp"
#include "fileio/read_document.hpp"

#include <gtest/gtest.h>

#include <random>

#include "fileio/line_index.hpp"
#include "fileio/scan.hpp"
#include "test_util.hpp"

namespace zv {
namespace {

using testing::bytes;
using testing::utf16be;
using testing::utf16le;

EncodingKind sniff(const std::string& s) { return sniff_encoding(bytes(s), s.size()); }

TEST(SniffEncoding, Cases) {
  struct Case {
    const char* name;
    std::string data;
    EncodingKind want;
  };
  // Without a BOM, zeros in the odd places point to little endian and in the even places to big
  // endian; sixteen zeros favour neither. The ten bytes of hello are too few for that test, and
  // since a zero byte is valid UTF-8 they end as Utf8. Half a BOM is an unfinished UTF-8 sequence
  // and so an error.
  const std::vector<Case> cases = {
      {"empty", "", EncodingKind::Utf8},
      {"lone high byte", "\x80", EncodingKind::Windows1252},
      {"lone ascii", "a", EncodingKind::Utf8},
      {"utf-16 le bom only", "\xFF\xFE", EncodingKind::Utf16Le},
      {"utf-16 be bom", "\xFE\xFF\x00\x41", EncodingKind::Utf16Be},
      {"utf-8 bom", "\xEF\xBB\xBFhi", EncodingKind::Utf8Bom},
      {"half a utf-8 bom", "\xEF\xBB", EncodingKind::Windows1252},
      {"sixteen zeros", std::string(16, '\0'), EncodingKind::Utf8},
      {"utf-16 le text without bom", utf16le("hello, world 123"), EncodingKind::Utf16LeNoBom},
      {"utf-16 be text without bom", utf16be("hello, world 123"), EncodingKind::Utf16BeNoBom},
      {"short utf-16 gets no zero test", utf16le("hello"), EncodingKind::Utf8},
      {"valid utf-8", "caf\xC3\xA9", EncodingKind::Utf8},
      {"latin-1 byte", "caf\xE9 au lait", EncodingKind::Windows1252},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.data), c.want) << c.name;
}

TEST(SniffEncoding, SampleIsCutOnlyBeyond64KiB) {
  // 65,536 bytes ending in a lead byte: not cut, so the incomplete sequence is
  // an error and, with no lead bytes, the file is Windows-1252.
  std::string exact(65535, 'a');
  exact.push_back('\xC3');
  EXPECT_EQ(sniff(exact), EncodingKind::Windows1252);
  // One byte more: the sample is cut inside the character, which is fine.
  std::string longer = exact + "\xA9";
  EXPECT_EQ(sniff(longer), EncodingKind::Utf8);
}

TEST(ClassifyUtf8Or1252, LeadBytesAgainstErrors) {
  auto sample = [](int valid, int invalid) {
    std::string s;
    for (int i = 0; i < valid; ++i) s += "\xC3\xA9";
    for (int i = 0; i < invalid; ++i) s += " \xFF";
    return s;
  };
  // Errors are tolerated when enough lead bytes outweigh them: 12 against 3 is still UTF-8, 10
  // against 3 is not. For three errors the switch therefore lies at 11 or 12 lead bytes.
  const std::string twelve = sample(12, 3), ten = sample(10, 3), none = sample(0, 1);
  EXPECT_EQ(classify_utf8_or_1252(bytes(twelve), twelve.size(), false), EncodingKind::Utf8);
  EXPECT_EQ(classify_utf8_or_1252(bytes(ten), ten.size(), false), EncodingKind::Windows1252);
  EXPECT_EQ(classify_utf8_or_1252(bytes(none), none.size(), false), EncodingKind::Windows1252);
  // An incomplete end counts as an error only when the sample was not cut.
  const std::string cut_end = "abc\xE2\x82";
  EXPECT_EQ(classify_utf8_or_1252(bytes(cut_end), cut_end.size(), true), EncodingKind::Utf8);
  EXPECT_EQ(classify_utf8_or_1252(bytes(cut_end), cut_end.size(), false), EncodingKind::Windows1252);
}

TEST(DecodeBytes, ReplacementRules) {
  struct Case {
    const char* name;
    std::string data;
    EncodingKind kind;
    std::string want;
    bool lossless;
  };
  const std::string R = "\xEF\xBF\xBD";
  // In UTF-8 one replacement stands for the longest start of a valid sequence. F0 9F 98 is such a
  // start and gives one; 80 is not allowed after E0, nor A0 after ED, so there each byte is its
  // own error. The units 3D D8 00 DE are D83D DE00, which is U+1F600. Windows-1252 leaves 81 and
  // 9D undefined, but they map to the code points of the same number and count as lossless.
  const std::vector<Case> cases = {
      {"valid utf-8", "h\xC3\xA9", EncodingKind::Utf8, "h\xC3\xA9", true},
      {"lone continuation", "a\x80z", EncodingKind::Utf8, "a" + R + "z", false},
      {"E0 with a low second byte: two subparts", "\xE0\x80", EncodingKind::Utf8, R + R, false},
      {"truncated four-byte: one subpart", "\xF0\x9F\x98", EncodingKind::Utf8, R, false},
      {"surrogate in utf-8", "\xED\xA0\x80", EncodingKind::Utf8, R + R + R, false},
      {"bom inside the range stays", "\xEF\xBB\xBF", EncodingKind::Utf8Bom, "\xEF\xBB\xBF", true},
      {"utf-16 le", std::string("h\0\xE9\0", 4), EncodingKind::Utf16Le, "h\xC3\xA9", true},
      {"utf-16 be", std::string("\0h\0\xE9", 4), EncodingKind::Utf16BeNoBom, "h\xC3\xA9", true},
      {"utf-16 le pair", std::string("\x3D\xD8\x00\xDE", 4), EncodingKind::Utf16Le,
       "\xF0\x9F\x98\x80", true},
      {"utf-16 unpaired high", std::string("\x3D\xD8" "a\0", 4), EncodingKind::Utf16Le, R + "a", false},
      {"utf-16 lone low", std::string("\x00\xDC", 2), EncodingKind::Utf16LeNoBom, R, false},
      {"utf-16 odd byte", std::string("a\0b", 3), EncodingKind::Utf16Le, "a" + R, false},
      {"1252 euro and undefined", "\x80\x81\x9D\xFF", EncodingKind::Windows1252,
       "\xE2\x82\xAC\xC2\x81\xC2\x9D\xC3\xBF", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_bytes(bytes(c.data), c.data.size(), c.kind), c.want) << c.name;
    EXPECT_EQ(decodes_without_loss(bytes(c.data), c.data.size(), c.kind), c.lossless) << c.name;
  }
}

// A lead surrogate at the end of the input, alone or followed by an odd byte,
// is one error. The expected code points are what TextDecoder("utf-16le") and
// ("utf-16be") of node give for the same bytes (BOM already skipped).
TEST(DecodeBytes, Utf16LeadSurrogateAtTheEndMatchesTheReferenceDecoder) {
  // An odd last byte is an error by itself, but after a lone high surrogate it joins that error.
  // So 3D D8 3D D8 78 gives two: one for the first surrogate, one for the second together with 78.
  // A lone low surrogate is a finished error, so 00 DC 78 also gives two.
  struct Case {
    std::vector<std::uint8_t> le;  // little-endian bytes; the big-endian case swaps each full unit
    std::u32string want;
  } cases[] = {
      {{0x61, 0x00, 0x62, 0x00, 0x3D, 0xD8, 0x78}, U"ab\uFFFD"},
      {{0x3D, 0xD8}, U"\uFFFD"},
      {{0x3D, 0xD8, 0x00}, U"\uFFFD"},
      {{0x3D, 0xD8, 0x3D, 0xD8}, U"\uFFFD\uFFFD"},
      {{0x3D, 0xD8, 0x3D, 0xD8, 0x78}, U"\uFFFD\uFFFD"},
      {{0x3D, 0xD8, 0x00, 0xDE, 0x78}, U"\U0001F600\uFFFD"},
      {{0x78}, U"\uFFFD"},
      {{0x00, 0xDC, 0x78}, U"\uFFFD\uFFFD"},
      {{0x3D, 0xD8, 0x61, 0x00, 0x78}, U"\uFFFDa\uFFFD"},
  };
  // Encodes the expected code points without calling the decoder under test. U+1F600 takes the
  // last branch and becomes F0 9F 98 80; U+FFFD takes the three-byte one and becomes EF BF BD.
  auto utf8 = [](const std::u32string& cps) {
    std::string out;
    for (char32_t c : cps) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> be = c.le;
    // Stops before an unpaired last byte: 3D D8 78 becomes D8 3D 78.
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    EXPECT_EQ(decode_bytes(c.le.data(), c.le.size(), EncodingKind::Utf16LeNoBom), utf8(c.want)) << c.le.size();
    EXPECT_EQ(decode_bytes(be.data(), be.size(), EncodingKind::Utf16BeNoBom), utf8(c.want)) << c.le.size();
    EXPECT_FALSE(decodes_without_loss(c.le.data(), c.le.size(), EncodingKind::Utf16LeNoBom));
  }
  // The whole read of such a file: "ab" and one replacement.
  testing::ScratchDir dir;
  // The literal is split after FE because a is a hex digit and would be taken into the escape. The
  // length 9 keeps the zero bytes.
  const std::string p = dir.file("odd.txt", std::string("\xFF\xFE" "a\0b\0\x3D\xD8\x78", 9));
  auto r = read_document(p, 1024);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "ab\xEF\xBF\xBD");
}

TEST(LineEndings, CountNormaliseAndVote) {
  // A CR followed by LF counts once as crlf and adds nothing to cr or lf.
  const LineEndingCounts c = count_line_endings("a\r\nb\rc\n");
  EXPECT_EQ(c.lf, 1u);
  EXPECT_EQ(c.crlf, 1u);
  EXPECT_EQ(c.cr, 1u);
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n"), "a\nb\nc\n");
  EXPECT_EQ(normalize_line_endings("x\r"), "x\n");
  EXPECT_EQ(normalize_line_endings("\r\r\n\n"), "\n\n\n");
  EXPECT_EQ(normalize_line_endings("plain\n"), "plain\n");

  struct Vote {
    LineEndingCounts c;
    LineEnding want;
  };
  // Counts are in the order lf, crlf, cr. The largest wins; a tie goes to LF before CRLF before
  // CR, and no breaks at all gives LF.
  const std::vector<Vote> votes = {
      {{0, 0, 0}, LineEnding::LF}, {{2, 2, 0}, LineEnding::LF},  {{0, 2, 2}, LineEnding::CRLF},
      {{2, 0, 2}, LineEnding::LF}, {{1, 0, 2}, LineEnding::CR},  {{1, 3, 2}, LineEnding::CRLF},
  };
  for (const auto& v : votes)
    EXPECT_EQ(line_ending_from_counts(v.c), v.want) << v.c.lf << " " << v.c.crlf << " " << v.c.cr;

  const std::string crlf_u16 = "\xFF\xFE" + utf16le("a\r\nb\r\n");
  EXPECT_EQ(detect_line_ending(bytes(crlf_u16), crlf_u16.size(), EncodingKind::Utf16Le), LineEnding::CRLF);
  const std::string cr = "a\rb\rc\n";
  EXPECT_EQ(detect_line_ending(bytes(cr), cr.size(), EncodingKind::Utf8), LineEnding::CR);
}

TEST(LineBreaks, Utf16UnitsKeepTheirAlignment) {
  // 00 0A 00 from an even offset holds no LE break unit (0A 00 sits at odd 1).
  const std::string odd = std::string("\x00\x0A\x00\x41", 4);
  LineBreaks lb = make_line_breaks(bytes(odd), odd.size(), 0, odd.size(), LineBreakUnit::Utf16Le0A00);
  EXPECT_FALSE(next_line_break(lb));
  EXPECT_EQ(lb.pos, odd.size());

  const std::string le = "\xFF\xFE" + utf16le("ab\ncd\n");
  // Starting at 2 skips the BOM. The LF after ab fills bytes 6 and 7, and the cursor returns the
  // offset behind it, 8, where the next line starts.
  LineBreaks l2 = make_line_breaks(bytes(le), le.size(), 2, le.size(), LineBreakUnit::Utf16Le0A00);
  EXPECT_EQ(next_line_break(l2), std::optional<std::uint64_t>(8));
  EXPECT_EQ(next_line_break(l2), std::optional<std::uint64_t>(14));
  EXPECT_FALSE(next_line_break(l2));

  const std::string text = "a\nb\nc\nd";
  LineBreaks l3 = make_line_breaks(bytes(text), text.size(), 0, text.size(), LineBreakUnit::Byte0A);
  EXPECT_EQ(line_breaks_nth(l3, 1), std::optional<std::uint64_t>(4));
  EXPECT_EQ(line_breaks_advance_by(l3, 5), 4u);  // one left, then four missing
}

// Every scanner (vector and plain paths, byte and both UTF-16 units) agrees
// with a plain reference over random data and random ranges.
TEST(Scanners, AgreeWithReferenceOnRandomRanges) {
  std::mt19937 rng(7);
  std::string data(5000, 'x');
  for (auto& ch : data) {
    // One byte in ten is a LF and about one in ten a zero, so two-byte breaks of both byte orders
    // turn up, at even and at odd offsets.
    const unsigned r = rng() % 10;
    ch = r == 0 ? '\n' : r == 1 ? '\0' : static_cast<char>('a' + r);
  }
  const LineBreakUnit units[] = {LineBreakUnit::Byte0A, LineBreakUnit::Utf16Le0A00,
                                 LineBreakUnit::Utf16Be000A};
  for (LineBreakUnit unit : units) {
    for (int trial = 0; trial < 300; ++trial) {
      std::uint64_t len = rng() % (data.size() + 1);
      std::uint64_t pos = len ? rng() % (len + 1) : 0;
      // end may lie up to 39 bytes past len, which tests clipping at the end of the data. len
      // itself may be shorter than the buffer, so breaks behind it must not be reported.
      std::uint64_t end = pos + rng() % (len - pos + 40);
      // Units are taken in pairs from pos, so an odd start would pair the bytes differently.
      if (unit != LineBreakUnit::Byte0A) pos &= ~std::uint64_t{1};
      // Reference: the cursor, break by break.
      std::vector<std::uint64_t> want;
      LineBreaks lb = make_line_breaks(bytes(data), len, pos, end, unit);
      std::uint64_t ref_pos = pos;
      if (unit == LineBreakUnit::Byte0A) {
        for (std::uint64_t i = pos; i < std::min(end, len); ++i)
          if (data[i] == '\n') want.push_back(i + 1);
      } else {
        // hi is the byte at the lower offset, not the high-order byte: for little endian it is the
        // LF.
        const char hi = unit == LineBreakUnit::Utf16Le0A00 ? '\n' : '\0';
        const char lo = unit == LineBreakUnit::Utf16Le0A00 ? '\0' : '\n';
        // A unit counts when its first byte lies before end, even if its second does not: with end
        // 5, a break at 4 is still found and gives 6. The data length, in contrast, must hold the
        // whole unit.
        for (std::uint64_t i = ref_pos; i < end && i + 1 < len; i += 2)
          if (data[i] == hi && data[i + 1] == lo) want.push_back(i + 2);
      }
      std::vector<std::uint64_t> cursor;
      while (auto b = next_line_break(lb)) cursor.push_back(*b);
      EXPECT_EQ(cursor, want) << "cursor " << static_cast<int>(unit) << " " << pos << " " << end;
      EXPECT_EQ(scan::count_breaks(bytes(data), len, pos, end, unit), want.size());
      PackedOffsets got;
      scan::collect_breaks(bytes(data), len, pos, end, unit, got);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
    }
  }
}

TEST(EncodeText, KindsAndErrors) {
  EncodedText w = encode_text("\xC4\x80", EncodingKind::Windows1252);  // U+0100
  ASSERT_TRUE(w.error);
  EXPECT_EQ(encode_error_message(*w.error),
            "the character '\xC4\x80' (U+0100) cannot be saved as Windows-1252");
  EXPECT_EQ(encode_error_debug(*w.error), "EncodeError { encoding: Windows1252, ch: '\xC4\x80' }");
  EXPECT_EQ(encode_text("\xC4\x80", EncodingKind::Utf16Be).bytes, std::string("\x01\x00", 2));
  EXPECT_EQ(encode_text("\xC4\x80", EncodingKind::Utf16LeNoBom).bytes, std::string("\x00\x01", 2));
  EXPECT_EQ(encode_text("\xF0\x9F\x98\x80", EncodingKind::Utf16Le).bytes,
            std::string("\x3D\xD8\x00\xDE", 4));
  // Reverses the decoding cases: the euro sign returns to 80 and U+0081 to the undefined byte 81,
  // so these bytes survive a round trip.
  EXPECT_EQ(encode_text("\xE2\x82\xAC\xC2\x81\xC3\xA9", EncodingKind::Windows1252).bytes,
            "\x80\x81\xE9");
  // The result holds the text alone, even for a kind with a BOM, so the BOM has to be written
  // separately.
  EXPECT_EQ(encode_text("caf\xC3\xA9", EncodingKind::Utf8Bom).bytes, "caf\xC3\xA9");
  // The first character that fails is named, even after encodable ones.
  EncodedText later = encode_text("ok \xE2\x82\xAC \xE2\x80\xBD \xC4\x80", EncodingKind::Windows1252);
  ASSERT_TRUE(later.error);
  EXPECT_EQ(later.error->ch, U'\u203D');
  EXPECT_EQ(encode_text_or_message("\xF0\x9F\x98\x80", EncodingKind::Windows1252).error(),
            "the character '\xF0\x9F\x98\x80' (U+1F600) cannot be saved as Windows-1252");
}

TEST(EncodingKind, IdsAndNames) {
  // Covers the kinds numbered 0 to 6; a kind added after them needs a higher limit here or its id
  // goes unchecked.
  for (int k = 0; k < 7; ++k) {
    const auto kind = static_cast<EncodingKind>(k);
    EXPECT_EQ(encoding_from_id(encoding_id(kind)), kind);
  }
  EXPECT_EQ(encoding_display_name(EncodingKind::Utf16LeNoBom), "UTF-16 LE (no BOM)");
  EXPECT_EQ(bom_length(EncodingKind::Utf8Bom), 3u);
  // A one-byte file cannot hold the three-byte BOM, so the start is capped at the file size
  // instead of pointing past it.
  EXPECT_EQ(text_start(1, EncodingKind::Utf8Bom), 1u);
  EXPECT_FALSE(encoding_from_id("latin1"));
}

}  // namespace
}  // namespace zv
