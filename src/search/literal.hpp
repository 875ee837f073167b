#pragma once
// Literal fast path: finds a fixed byte string, exactly or with ASCII letters
// folded, by filtering candidate starts on two rare bytes of the needle (AVX2)
// and checking each candidate in full.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::search_detail {

// The vector loop, in its own file built for AVX2; called only when the
// processor has it. Candidate starts in [from, last]; the first that matches
// in full, or npos with *resume_at where the loop stopped.
struct AnchorScan {
  const std::uint8_t* needle;
  const std::uint8_t* mask;  // ORed into the haystack byte before comparing (folding)
  std::size_t n, i1, i2;
};
std::size_t anchor_scan_exact_avx2(const AnchorScan& a, const std::uint8_t* hay, std::size_t from,
                                   std::size_t last, std::size_t* resume_at);
std::size_t anchor_scan_fold_avx2(const AnchorScan& a, const std::uint8_t* hay, std::size_t from,
                                  std::size_t last, std::size_t* resume_at);

class LiteralFinder {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // fold: ASCII letters match either case (the needle must be ASCII then).
  LiteralFinder(std::string needle, bool fold);
  // First occurrence that starts in [at, stop) and ends by len; npos if none.
  std::size_t find(const std::uint8_t* hay, std::size_t len, std::size_t at, std::size_t stop) const;
  std::size_t size() const { return needle_.size(); }

 private:
  bool matches_at(const std::uint8_t* p) const;
  std::size_t find_scalar(const std::uint8_t* hay, std::size_t from, std::size_t last) const;
  std::size_t find_avx2(const std::uint8_t* hay, std::size_t from, std::size_t last) const;

  std::string needle_;  // folded to lower case when fold_
  std::string mask_;    // 0x20 for letters when fold_, else 0
  bool fold_;
  std::size_t i1_ = 0, i2_ = 0;  // anchor positions, i1_ <= i2_
};

}  // namespace zv::search_detail
