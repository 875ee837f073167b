/*
 * Finds the first occurrence of a fixed needle in a byte buffer. The constructor prepares the
 * needle once: it folds letters, builds a parallel mask and picks two rare positions as anchors.
 * find then turns its limits into an inclusive range of starts and hands it to memchr, the vector
 * scan or the scalar loop. The vector scan leaves a short tail, which the scalar loop finishes.
 * Searching changes no member.
 */
#include "search/literal.hpp"

#include <immintrin.h>

#include <cstring>

namespace zv::search_detail {
namespace {

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Setting bit 0x20 maps upper case onto lower; '@' becomes 0x60, just below 'a', and '[' becomes
// '{', just above 'z', so neither passes.
bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Rough commonness of a byte in text and code (higher is more common): the
// anchors are the two least common bytes of the needle, so that few candidate
// starts survive the filter.
int commonness(unsigned char c, bool fold) {
  static const char* kLetters = "etaoinshrdlcumwfgypbvkjxqz";
  if (c == ' ') return 1000;
  if (c == '\n' || c == '\t') return 700;
  if (c >= 'a' && c <= 'z') {
    // From 900 for 'e' down to 400 for 'z'. Folding adds 60 because both cases then match, which
    // lifts 'z' to 460, above a digit's 450.
    const int r = 900 - 20 * static_cast<int>(std::strchr(kLetters, c) - kLetters);
    return fold ? r + 60 : r;
  }
  // A folded needle holds lower case only.
  if (c >= 'A' && c <= 'Z') return 380 - 10 * static_cast<int>(std::strchr(kLetters, c | 0x20) - kLetters);
  if (c >= '0' && c <= '9') return 450;
  if (c == ',' || c == '.' || c == '_' || c == '(' || c == ')' || c == ';' || c == '"' || c == '=' ||
      c == '-' || c == '/' || c == ':')
    return 500;
  if (c < 0x80) return 200;
  return 150;
}

}  // namespace

LiteralFinder::LiteralFinder(std::string needle, bool fold) : needle_(std::move(needle)), fold_(fold) {
  // Zero bytes make the OR a no-op, so non-letters still compare exactly under folding.
  mask_.assign(needle_.size(), '\0');
  if (fold_) {
    for (std::size_t k = 0; k < needle_.size(); ++k) {
      const auto c = static_cast<unsigned char>(needle_[k]);
      if (is_ascii_letter(c)) {
        needle_[k] = static_cast<char>(c | 0x20);
        mask_[k] = 0x20;
      }
    }
  }
  const std::size_t n = needle_.size();
  if (n >= 2) {
    // Rarest byte, then the rarest at another position.
    std::size_t a = 0;
    for (std::size_t k = 1; k < n; ++k)
      if (commonness(needle_[k], fold_) < commonness(needle_[a], fold_)) a = k;
    // b must start off a, or it could stay equal to it. For an exact "the" the scores are 880, 760
    // and 900, so a is 1 and b is 0.
    std::size_t b = a == 0 ? 1 : 0;
    for (std::size_t k = 0; k < n; ++k)
      if (k != a && commonness(needle_[k], fold_) < commonness(needle_[b], fold_)) b = k;
    i1_ = a < b ? a : b;
    i2_ = a < b ? b : a;
  }
}

bool LiteralFinder::matches_at(const std::uint8_t* p) const {
  const std::size_t n = needle_.size();
  if (!fold_) return std::memcmp(p, needle_.data(), n) == 0;
  for (std::size_t k = 0; k < n; ++k)
    if ((p[k] | static_cast<std::uint8_t>(mask_[k])) != static_cast<std::uint8_t>(needle_[k])) return false;
  return true;
}

// Candidate starts in [from, last].
std::size_t LiteralFinder::find_scalar(const std::uint8_t* hay, std::size_t from, std::size_t last) const {
  const auto c1 = static_cast<std::uint8_t>(needle_[i1_]);
  const auto m1 = static_cast<std::uint8_t>(mask_[i1_]);
  for (std::size_t s = from; s <= last; ++s)
    if ((hay[s + i1_] | m1) == c1 && matches_at(hay + s)) return s;
  return npos;
}

std::size_t LiteralFinder::find_avx2(const std::uint8_t* hay, std::size_t from, std::size_t last) const {
  AnchorScan a;
  a.needle = reinterpret_cast<const std::uint8_t*>(needle_.data());
  a.mask = reinterpret_cast<const std::uint8_t*>(mask_.data());
  a.n = needle_.size();
  a.i1 = i1_;
  a.i2 = i2_;
  std::size_t resume_at = from;
  const std::size_t r = fold_ ? anchor_scan_fold_avx2(a, hay, from, last, &resume_at)
                              : anchor_scan_exact_avx2(a, hay, from, last, &resume_at);
  if (r != npos) return r;
  // Starts below resume_at are already ruled out. With from 0 and last 99 the vector loop stops at
  // 96, leaving 96 to 99.
  return resume_at <= last ? find_scalar(hay, resume_at, last) : npos;
}

std::size_t LiteralFinder::find(const std::uint8_t* hay, std::size_t len, std::size_t at,
                                std::size_t stop) const {
  const std::size_t n = needle_.size();
  // len < n is tested first because len - n would wrap around.
  if (n == 0 || len < n || at > len - n) return npos;
  std::size_t last = len - n;  // last start that fits
  // Also keeps stop - 1 below from wrapping when stop is 0.
  if (stop <= at) return npos;
  // Only the start is bound by stop: with len 10, n 3 and stop 5, last drops from 7 to 4, and a
  // hit at 4 runs through byte 6.
  if (stop - 1 < last) last = stop - 1;
  if (!fold_ && n == 1) {
    const void* q = std::memchr(hay + at, needle_[0], last - at + 1);
    return q ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - hay) : npos;
  }
  return have_avx2() ? find_avx2(hay, at, last) : find_scalar(hay, at, last);
}

}  // namespace zv::search_detail
