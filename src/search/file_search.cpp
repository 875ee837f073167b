// Search over a file's bytes, page by page of hits: UTF-8 in place, the other
// encodings decoded a window of 4 to 8 MiB at a time. Long scans hand work to
// helper threads (literal scans of UTF-8, decoding of windows) and merge the
// results in file order, so the hits, positions and continuation are those of
// the plain scan.
//
// Mapped memory can vanish under us (another program truncates the file):
// every read of it runs inside guard_mapped_reads, and objects with
// destructors (the helpers above all) live outside those guards.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fileio/document.hpp"
#include "platform/mapped_guard.hpp"
#include "platform/mapped_pages.hpp"
#include "search/decode_window.hpp"
#include "search/literal.hpp"
#include "search/matcher.hpp"
#include "search/ordered_workers.hpp"
#include "search/text_scan.hpp"

namespace zv {
namespace {

constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
// The literal path is asked for hits a stretch at a time, and the position is
// moved over each stretch while it is still in cache: one trip through memory
// instead of two on a file with few hits.
constexpr std::size_t kStretch = 256 * 1024;
constexpr std::uint64_t kWindow = 4 * 1024 * 1024;
constexpr std::uint64_t kWindowMax = 8 * 1024 * 1024;
// A page of hits usually ends within the first megabytes: helpers start only
// after this much was scanned alone, and only when much more is left.
constexpr std::size_t kAlonePrefix = 32 * 1024 * 1024;
constexpr std::size_t kHelpMinRest = 64 * 1024 * 1024;
constexpr std::size_t kChunk = 8 * 1024 * 1024;
constexpr std::size_t kChunkHits = 64;
constexpr std::size_t kAloneWindows = 4;

// Searching only reads the file: pages the scan is done with go back to the
// system as it goes (each release costs the other threads a TLB flush, so in
// steps of some MiB), and a search through gigabytes keeps a few MiB a thread
// resident rather than all it read.
constexpr std::uint64_t kReleaseStep = 16 * 1024 * 1024;

// The pages of the searched bytes, when they are a read-only file mapping
// that may give them back (a plain buffer would lose its contents).
struct MapPages {
  const std::uint8_t* base = nullptr;  // null: keep every page
  std::uint64_t len = 0;
  void release(std::uint64_t from, std::uint64_t to) const {
    if (base) platform::release_mapped_pages(base, len, from, to);
  }
};

// Releases, on the thread that takes the hits in order, what lies behind it.
class PageAhead;
void tell_reader(PageAhead* ahead, std::uint64_t at);

class ReadTrail {
 public:
  ReadTrail(const MapPages& map, std::uint64_t from) : map_(map), released_(from) {}
  // Pages ahead of the scan are mapped by `ahead` only so far beyond it.
  void pace(PageAhead* ahead) { ahead_ = ahead; }
  void behind(std::uint64_t to) {
    if (ahead_) tell_reader(ahead_, to);
    if (to >= released_ + kReleaseStep) release_to(to);
  }
  void release_to(std::uint64_t to) {
    if (to <= released_) return;
    map_.release(released_, to);
    released_ = to;
  }

 private:
  MapPages map_;
  std::uint64_t released_;
  PageAhead* ahead_ = nullptr;
};

// The position at `rel` counted from a point whose position is p.
SearchResume compose(const SearchResume& p, const SearchResume& rel) {
  return rel.line ? SearchResume{p.line + rel.line, rel.column} : SearchResume{p.line, p.column + rel.column};
}

struct ScanState {
  SearchFileResult result;
  std::uint64_t limit = 1;
  bool failed = false;     // the matcher's error
  std::string error;       // a helper's matcher error, when it was one of theirs
  bool truncated = false;  // a helper met a vanished page
  bool full() const { return result.matches.size() >= limit; }
  // Takes a hit with its file offsets and position; false when the reply is
  // full, which then continues at this hit.
  bool take(const SearchMatch& hit) {
    if (full()) {
      result.next_offset = hit.start;
      result.next_resume = SearchResume{hit.line, hit.column};
      return false;
    }
    result.matches.push_back(hit);
    return true;
  }
  // Takes a hit of the subject at `base` whose start is at `pos`, and moves
  // `pos` past it.
  bool take_hit(std::uint64_t base, const std::uint8_t* subject, const Hit& h, SearchResume& pos) {
    if (!take(SearchMatch{base + h.start, base + h.end, pos.line, pos.column,
                          utf16_unit_count(subject + h.start, h.end - h.start)}))
      return false;
    advance_search_position(pos, subject + h.start, h.end - h.start);
    return true;
  }
  // Takes a hit a helper found, its offsets counted from `base` and its line
  // and column from `origin`.
  bool take_found(std::uint64_t base, const SearchResume& origin, const SearchMatch& h) {
    const SearchResume at = compose(origin, SearchResume{h.line, h.column});
    return take(SearchMatch{base + h.start, base + h.end, at.line, at.column, h.len_utf16});
  }
  // A helper's matcher failed: the scan ends with its error.
  bool helper_failed(const std::string& why) {
    failed = true;
    error = why;
    return false;
  }
};

// Line breaks over long gaps between regex hits, counted by helpers: the
// regex engine has just read the gap, and a second pass alone would add a
// third to the time of a scan with few hits.
constexpr std::size_t kGapHelpMin = 16 * 1024 * 1024;
constexpr std::size_t kGapSlice = 4 * 1024 * 1024;

struct LfJob {
  const std::uint8_t* p = nullptr;
  std::size_t n = 0;
  std::uint64_t count = 0;
  bool fault = false;
};

class GapHelpers {
 public:
  explicit GapHelpers(std::size_t helpers)
      : w_(helpers, 2 * helpers, [](LfJob& j) {
          auto g = guard_mapped_reads([&] { j.count = search_detail::count_byte(j.p, j.n, '\n'); });
          j.fault = !g;
        }) {}
  // Moves pos over n bytes at p; false when a helper met a vanished page.
  bool advance(SearchResume& pos, const std::uint8_t* p, std::size_t n) {
    if (n < kGapHelpMin) {
      advance_search_position(pos, p, n);
      return true;
    }
    const void* last = memrchr(p, '\n', n);
    if (!last) {
      pos.column += search_detail::count_units(p, n);
      return true;
    }
    const auto upto = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - p) + 1;
    const std::size_t slices = (upto + kGapSlice - 1) / kGapSlice;
    const std::size_t first = next_;
    std::uint64_t lfs = 0;
    for (std::size_t k = first; k < first + slices; ++k) {
      while (next_ < first + slices && next_ < k + w_.ahead()) {
        LfJob& j = w_.prepare(next_);
        const std::size_t at = (next_ - first) * kGapSlice;
        j.p = p + at;
        j.n = std::min(kGapSlice, upto - at);
        w_.publish(next_++);
      }
      const LfJob& j = w_.wait(k);
      if (j.fault) return false;
      lfs += j.count;
    }
    pos.line += lfs;
    pos.column = search_detail::count_units(p + upto, n - upto);
    return true;
  }

 private:
  search_detail::OrderedWorkers<LfJob> w_;
  std::size_t next_ = 0;
};

// UTF-8 kinds: the subject is the map from the start offset on, in place.
// Scans until the end, the limit, or (when alone_end is set) the first hit
// boundary at or after alone_end; returns the subject offset reached, with pos
// moved up to it.
std::size_t scan_utf8_alone(Matcher& m, HitIterator& it, const std::uint8_t* subject, std::size_t slen,
                            std::uint64_t base, SearchResume& pos, ScanState& st, std::size_t alone_end,
                            bool& finished, GapHelpers* gaps, ReadTrail& trail) {
  std::size_t done = 0;  // subject offset up to which pos has been moved
  // A regular expression without fixed text goes a longer stretch at a
  // time: each restart costs it more, and the pages read go back between.
  const bool literal = m.is_literal() || m.prefix_finder() != nullptr;
  const bool stretches = literal || m.stops_early();
  const std::size_t stretch = literal ? kStretch : kGapHelpMin;
  finished = true;
  Hit h;
  for (;;) {
    trail.behind(base + done);
    if (it.position() >= alone_end) {
      finished = false;
      return done;
    }
    std::size_t stop = stretches ? it.position() + stretch : kNoStop;
    if (stop > alone_end) stop = alone_end;
    const FindStatus fs = it.next(h, stop);
    if (fs == FindStatus::NotBefore) {
      if (gaps) {
        if (!gaps->advance(pos, subject + done, it.position() - done)) {
          st.truncated = true;
          return done;
        }
      } else {
        advance_search_position(pos, subject + done, it.position() - done);
      }
      done = it.position();
      continue;
    }
    if (fs == FindStatus::Failed) {
      st.failed = true;
      return done;
    }
    if (fs == FindStatus::NoHit) return done;
    if (h.start > done) {
      if (gaps) {
        if (!gaps->advance(pos, subject + done, h.start - done)) {
          st.truncated = true;
          return done;
        }
      } else {
        advance_search_position(pos, subject + done, h.start - done);
      }
      done = h.start;
    }
    if (!st.take_hit(base, subject, h, pos)) return done;
    done = h.end;
  }
}

// One stretch of a literal scan done by a helper: where the needle starts
// (overlaps included: the merge keeps the hits that do not overlap), and the
// line breaks, so that a stretch without hits moves the position at once.
struct Utf8Chunk {
  std::size_t from = 0, to = 0;
  std::size_t starts[kChunkHits];
  std::size_t count = 0;
  bool more = false;  // more starts than the array holds
  std::uint64_t lfs = 0;
  bool has_lf = false;
  std::size_t after_last_lf = 0;
  std::uint64_t tail_units = 0;  // units after the last LF (or of the whole stretch)
  bool fault = false;
};

void scan_utf8_chunk(const search_detail::LiteralFinder& f, const std::uint8_t* subject, std::size_t slen,
                     const MapPages& pages, std::uint64_t base, Utf8Chunk& c) {
  auto guarded = guard_mapped_reads([&] {
    c.count = 0;
    c.more = false;
    c.lfs = 0;
    for (std::size_t a = c.from; a < c.to; a += kStretch) {
      const std::size_t b = std::min(c.to, a + kStretch);
      std::size_t at = a;
      while (!c.more) {
        const std::size_t s = f.find(subject, slen, at, b);
        if (s == search_detail::LiteralFinder::npos) break;
        if (c.count == kChunkHits) {
          c.more = true;
          break;
        }
        c.starts[c.count++] = s;
        at = s + 1;
      }
      c.lfs += search_detail::count_byte(subject + a, b - a, '\n');
    }
    const void* last = c.lfs ? memrchr(subject + c.from, '\n', c.to - c.from) : nullptr;
    c.has_lf = last != nullptr;
    const std::size_t tail = c.has_lf ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - subject) + 1
                                      : c.from;
    c.after_last_lf = tail;
    c.tail_units = search_detail::count_units(subject + tail, c.to - tail);
  });
  c.fault = !guarded;
  // Without hits the merge only takes the counts: nothing reads these pages
  // again. With hits it reads them and lets them go after.
  if (guarded && c.count == 0) pages.release(base + c.from, base + c.to);
}

// The rest of a UTF-8 scan from `done` with helpers finding f's text: the hits
// of a literal, or, with `anchored`, the places where a regular expression
// that starts with that text is tried. False when the map vanished.
bool scan_utf8_helped(const search_detail::LiteralFinder& f, Matcher* anchored, const std::uint8_t* subject,
                      std::size_t slen, std::uint64_t base, SearchResume& pos, std::size_t done,
                      ScanState& st, const MapPages& pages, ReadTrail& trail) {
  const std::size_t helpers = search_detail::search_helper_count();
  auto workers = std::make_unique<search_detail::OrderedWorkers<Utf8Chunk>>(
      helpers, 2 * helpers, [&](Utf8Chunk& c) { scan_utf8_chunk(f, subject, slen, pages, base, c); });
  const std::size_t n = f.size();
  const std::size_t first = done;
  std::optional<std::size_t> last_end;
  const std::size_t chunks = (slen - first + kChunk - 1) / kChunk;
  std::size_t published = 0;
  for (std::size_t k = 0; k < chunks; ++k) {
    while (published < chunks && published < k + workers->ahead()) {
      Utf8Chunk& c = workers->prepare(published);
      c.from = first + published * kChunk;
      c.to = std::min(slen, c.from + kChunk);
      workers->publish(published++);
    }
    const Utf8Chunk& c = workers->wait(k);
    if (c.fault) return false;
    bool stop = false;
    auto merged = guard_mapped_reads([&] {
      // False when the scan ends here; `taken` tells whether s gave a hit.
      auto take = [&](std::size_t s, bool& taken) {
        taken = false;
        Hit h{s, s + n};
        if (anchored) {
          const FindStatus fs = anchored->match_at(subject, slen, s, h);
          if (fs == FindStatus::Failed) {
            st.failed = true;
            return false;
          }
          // An empty hit where the hit before ended moves on, as a plain scan does.
          if (fs != FindStatus::Hit || (h.start == h.end && last_end && *last_end == h.start)) return true;
        }
        if (h.start > done) advance_search_position(pos, subject + done, h.start - done);
        done = h.start;
        if (!st.take_hit(base, subject, h, pos)) return false;
        done = h.end;
        last_end = h.end;
        taken = true;
        return true;
      };
      bool taken = false;
      for (std::size_t i = 0; i < c.count; ++i) {
        if (c.starts[i] < done) continue;  // overlaps the hit before
        if (!take(c.starts[i], taken)) {
          stop = true;
          return;
        }
      }
      if (c.more) {
        std::size_t at = std::max(done, c.starts[c.count - 1] + 1);
        for (;;) {
          const std::size_t s = f.find(subject, slen, at, c.to);
          if (s == search_detail::LiteralFinder::npos) break;
          if (!take(s, taken)) {
            stop = true;
            return;
          }
          at = taken ? std::max(done, s + 1) : s + 1;
        }
      }
      if (done < c.to) {
        if (done == c.from) {
          // No hit here: the helper's counts move the position.
          if (c.has_lf) {
            pos.line += c.lfs;
            pos.column = c.tail_units;
          } else {
            pos.column += c.tail_units;
          }
        } else {
          advance_search_position(pos, subject + done, c.to - done);
        }
        done = c.to;
      }
    });
    if (!merged) return false;
    if (stop) break;
    trail.behind(base + done);
  }
  return true;
}

// Regular expressions without fixed text: the engine tries every start, which
// is slow. When no hit can hold a LF, the rest of the file after a first part
// is cut into pieces just after line breaks; helpers search the pieces side by
// side (each hit starts and ends inside its piece) and the hits are merged in
// order. Where a piece does not fit that (too many hits for its list, a hit
// running past its end), the merge searches on alone from that point, so the
// hits are always those of the plain scan.
// Small pieces: a page of hits some megabytes on comes soon, and a piece
// still takes milliseconds, far more than handing it over.
constexpr std::size_t kPieceAlone = 1024 * 1024;
constexpr std::size_t kPiece = 1024 * 1024;
constexpr std::size_t kPieceMinRest = 16 * 1024 * 1024;
constexpr std::size_t kPieceLookMax = 64 * 1024 * 1024;
constexpr std::size_t kPieceHits = 65536;

struct RegexPiece {
  std::size_t from = 0, to = 0;  // subject offsets; `from` begins a line
  std::unique_ptr<Matcher> m;    // this slot's own match state, made on first use
  // Subject offsets; line and column counted from `from`.
  std::vector<SearchMatch> hits;
  // Where the helper stopped early (the end of its last hit, or `from`).
  std::optional<std::size_t> resume;
  SearchResume end_pos;  // from `from` to `to`, or to *resume
  bool failed = false;
  std::string error;
  bool fault = false;
};

// A helper's own matcher of the pattern, made at its first job; false (the
// job failed, with the reason) when it cannot be made.
template <class Job>
bool own_matcher(const Matcher& base, Job& job) {
  if (job.m) return true;
  auto twin = base.twin();
  if (!twin) {
    job.failed = true;
    job.error = twin.error();
    return false;
  }
  job.m = std::make_unique<Matcher>(std::move(twin).value());
  return true;
}

// How a walk over hits ended: every hit up to its stop, stopped by its
// taker, or a failure of the matcher.
enum class WalkEnd { Done, Stopped, Failed };

// Gives take() each hit of `it` that starts before `stop` (every hit when
// stop is past the subject's end), in order; take() returns false to stop.
template <class Take>
WalkEnd walk_hits(HitIterator& it, std::size_t len, std::size_t stop, Take&& take) {
  Hit h;
  for (;;) {
    if (stop < len && it.position() >= stop) return WalkEnd::Done;
    const FindStatus fs = it.next(h, stop);
    if (fs == FindStatus::Failed) return WalkEnd::Failed;
    if (fs != FindStatus::Hit) return WalkEnd::Done;
    if (!take(h)) return WalkEnd::Stopped;
  }
}

void search_piece(const Matcher& base, const std::uint8_t* subject, std::size_t slen, RegexPiece& c) {
  c.hits.clear();
  c.resume.reset();
  c.failed = false;
  c.fault = false;
  c.end_pos = SearchResume{};
  if (!own_matcher(base, c)) return;
  SearchResume rp;
  auto guarded = guard_mapped_reads([&] {
    HitIterator it(*c.m, subject, slen, c.from);
    std::size_t done = c.from;
    const WalkEnd end = walk_hits(it, slen, c.to, [&](const Hit& h) {
      if (h.end > c.to || c.hits.size() == kPieceHits) {
        c.resume = done;
        return false;
      }
      advance_search_position(rp, subject + done, h.start - done);
      c.hits.push_back(SearchMatch{h.start, h.end, rp.line, rp.column,
                                   utf16_unit_count(subject + h.start, h.end - h.start)});
      advance_search_position(rp, subject + h.start, h.end - h.start);
      done = h.end;
      return true;
    });
    if (end == WalkEnd::Failed) {
      c.failed = true;  // the hits before it still count
      return;
    }
    if (!c.resume) advance_search_position(rp, subject + done, c.to - done);
    c.end_pos = rp;
  });
  c.fault = !guarded;
  if (c.failed && c.m && c.error.empty()) c.error = c.m->error();
}

// The merge's view of the plain scan: pos is the position at `done`; the
// iteration goes on from `cur` (cur >= done), `last_end` ending the last hit.
struct PieceMerge {
  Matcher& m;
  const std::uint8_t* subject;
  std::size_t slen;
  std::uint64_t base;
  SearchResume& pos;
  ScanState& st;
  std::size_t done, cur;
  std::optional<std::size_t> last_end;

  // False when the scan ends (full or failed).
  bool take(const Hit& h) {
    if (h.start > done) advance_search_position(pos, subject + done, h.start - done);
    done = h.start;
    if (!st.take_hit(base, subject, h, pos)) return false;
    done = h.end;
    return true;
  }
  // The plain scan from cur over the hits that start before stop.
  bool alone(std::size_t stop) {
    HitIterator it(m, subject, slen, cur, last_end);
    const WalkEnd end = walk_hits(it, slen, stop, [this](const Hit& h) { return take(h); });
    if (end == WalkEnd::Failed) st.failed = true;
    cur = std::max(cur, it.position());
    last_end = it.last_end();
    return end == WalkEnd::Done;
  }
  // One piece, in order; false when the scan ends.
  bool piece(const RegexPiece& c) {
    if (cur > c.from) return alone(c.to);  // a hit of the plain scan ran into it
    advance_search_position(pos, subject + done, c.from - done);
    const SearchResume p0 = pos;
    for (const SearchMatch& h : c.hits) {
      // An empty hit where the hit before ended moves on, as the plain scan does.
      if (h.start == h.end && last_end && *last_end == h.start) continue;
      if (!st.take_found(base, p0, h)) return false;
      last_end = h.end;
    }
    if (c.failed) return st.helper_failed(c.error);
    pos = compose(p0, c.end_pos);
    if (c.resume) {
      done = cur = *c.resume;
      return alone(c.to);
    }
    done = cur = c.to;
    return true;
  }
};

// The rest of a UTF-8 scan of a line-bound regular expression, from the
// state the part scanned alone left. False when the map vanished.
bool scan_utf8_pieces(Matcher& m, const std::uint8_t* subject, std::size_t slen, std::uint64_t base,
                      SearchResume& pos, std::size_t done, const HitIterator& it, ScanState& st,
                      ReadTrail& trail) {
  const std::size_t helpers = search_detail::search_helper_count();
  auto workers = std::make_unique<search_detail::OrderedWorkers<RegexPiece>>(
      helpers, 2 * helpers, [&](RegexPiece& c) { search_piece(m, subject, slen, c); });
  PieceMerge merge{m, subject, slen, base, pos, st, done, it.position(), it.last_end()};
  std::size_t next_from = it.position();  // a line start: where the part alone stopped
  std::size_t published = 0;
  for (std::size_t k = 0;; ++k) {
    while (next_from < slen && published < k + workers->ahead()) {
      RegexPiece& c = workers->prepare(published);
      c.from = next_from;
      c.to = slen;
      const std::size_t size = kPiece;
      if (slen - next_from > size) {
        const void* lf = nullptr;
        auto g = guard_mapped_reads([&] { lf = std::memchr(subject + next_from + size, '\n', slen - next_from - size); });
        if (!g) return false;
        if (lf) c.to = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - subject) + 1;
      }
      next_from = c.to;
      workers->publish(published++);
    }
    if (k == published) break;
    const RegexPiece& c = workers->wait(k);
    if (c.fault) return false;
    bool going = true;
    auto merged = guard_mapped_reads([&] { going = merge.piece(c); });
    if (!merged) return false;
    if (!going) break;
    trail.behind(base + merge.done);
  }
  return true;
}

std::uint64_t window_end(const std::uint8_t* data, std::uint64_t len, std::uint64_t f, int w, bool be) {
  if (f + kWindow >= len) return len;
  const std::uint64_t look_to = len < f + kWindowMax ? len : f + kWindowMax;
  if (auto off = search_detail::find_raw_break(data + f + kWindow, look_to - (f + kWindow), w, be))
    return f + kWindow + *off;
  if (len <= f + kWindowMax) return len;
  if (w == 2) {
    // Never split a surrogate pair: stop before a high surrogate.
    const std::uint8_t hi = be ? data[f + kWindow - 2] : data[f + kWindow - 1];
    if ((hi & 0xFC) == 0xD8) return f + kWindow - 2;
  }
  return f + kWindow;
}

// One window's text. UTF-16 is decoded straight from the map into `text`;
// Windows-1252 is copied out of the map and decoded after.
struct DecodedWindow {
  std::uint64_t from = 0, to = 0;
  std::unique_ptr<char[]> text;
  std::size_t text_cap = 0;
  std::size_t text_len = 0;
  std::vector<std::uint8_t> raw;
  std::string decoded;
  bool fault = false;
  // Filled by helpers for a literal query: whether the text holds a hit at
  // all, and its line breaks, so that a window without hits moves the
  // position at once.
  bool summarised = false;
  bool has_hit = true;
  std::uint64_t lfs = 0;
  std::uint64_t tail_units = 0;  // units after the last LF, or of the whole text
  // Filled by helpers for a regular expression: the window's hits (a hit
  // never spans two windows), lines and columns counted from the window's
  // start. `overflow`: more hits than the list keeps; the merge searches the
  // window itself then.
  bool searched = false;
  bool overflow = false;
  bool failed = false;
  std::string error;
  std::vector<SearchMatch> hits;
  SearchResume end_rel;
  std::unique_ptr<Matcher> m;  // this slot's own match state, made on first use
  const char* data() const { return text ? text.get() : decoded.data(); }
  std::size_t size() const { return text ? text_len : decoded.size(); }
};

// The hits of one decoded window in order, each given to take() with its
// offsets in the file, mapped back through unit counts (each unit of the file
// decodes to exactly one UTF-16 unit), and its position; pos moves over the
// window as it goes. take() returns false to stop at that hit.
template <class Take>
WalkEnd walk_window(Matcher& m, const DecodedWindow& win, std::uint64_t file_len, int w, SearchResume& pos,
                      Take&& take) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(win.data());
  const std::size_t n = win.size();
  HitIterator it(m, s, n);
  std::size_t done = 0;
  std::uint64_t units_done = 0;
  const WalkEnd end = walk_hits(it, n, kNoStop, [&](const Hit& h) {
    if (h.start > done) {
      units_done += utf16_unit_count(s + done, h.start - done);
      advance_search_position(pos, s + done, h.start - done);
      done = h.start;
    }
    // A final odd byte decodes to one unit of two bytes: keep offsets in the file.
    const std::uint64_t a = std::min(file_len, win.from + units_done * w);
    const std::uint64_t units = utf16_unit_count(s + h.start, h.end - h.start);
    if (!take(SearchMatch{a, std::min(file_len, a + units * w), pos.line, pos.column, units})) return false;
    advance_search_position(pos, s + h.start, h.end - h.start);
    units_done += units;
    done = h.end;
    return true;
  });
  if (end == WalkEnd::Done) advance_search_position(pos, s + done, n - done);
  return end;
}

// One window searched on the thread that takes the hits; false once the scan
// has ended (full or failed).
bool scan_window(Matcher& m, const DecodedWindow& win, std::uint64_t file_len, int w, SearchResume& pos,
                 ScanState& st) {
  const WalkEnd end = walk_window(m, win, file_len, w, pos, [&](const SearchMatch& hit) { return st.take(hit); });
  if (end == WalkEnd::Failed) st.failed = true;
  return end == WalkEnd::Done;
}

void decode_window(const std::uint8_t* data, EncodingKind kind, bool u16, bool be, DecodedWindow& win) {
  const auto n = static_cast<std::size_t>(win.to - win.from);
  if (u16 && win.text_cap < search_detail::utf16_decode_capacity(n)) {
    win.text_cap = search_detail::utf16_decode_capacity(n);
    win.text.reset(new char[win.text_cap]);
  }
  if (!u16) win.raw.resize(n);
  auto guarded = guard_mapped_reads([&] {
    if (u16) win.text_len = search_detail::decode_utf16_into(data + win.from, n, be, win.text.get());
    else std::memcpy(win.raw.data(), data + win.from, n);
  });
  win.fault = !guarded;
  if (!u16 && guarded) win.decoded = decode_bytes(win.raw.data(), n, kind);
}

void summarise_window(const search_detail::LiteralFinder& f, DecodedWindow& win) {
  const auto* t = reinterpret_cast<const std::uint8_t*>(win.data());
  const std::size_t n = win.size();
  win.has_hit = f.find(t, n, 0, n) != search_detail::LiteralFinder::npos;
  const void* last = memrchr(t, '\n', n);
  const std::size_t tail = last ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - t) + 1 : 0;
  win.lfs = last ? search_detail::count_byte(t, tail, '\n') : 0;
  win.tail_units = search_detail::count_units(t + tail, n - tail);
  win.summarised = true;
}

}  // namespace

namespace {

// The bytes searched and how they encode text.
struct Subject {
  const std::uint8_t* data = nullptr;
  std::uint64_t len = 0;
  EncodingKind kind = EncodingKind::Utf8;
  std::uint64_t text_from = 0;  // after the BOM
  MapPages pages;
};

// A regular expression reads the text on one thread; helpers map the pages
// ahead of it so that it does not stop at each of them, some MiB ahead at
// most (those behind the reader go back). They stop with the search, which
// keeps them from mapping the rest of a file after a page of hits.
class PageAhead {
 public:
  PageAhead(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from, std::size_t helpers)
      : base_(base), len_(map_len), next_(from), reader_(from) {
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { run(); });
  }
  ~PageAhead() {
    stop_.store(true);
    reader_.store(len_);
    reader_.notify_all();
    for (auto& t : threads_) t.join();
  }
  PageAhead(const PageAhead&) = delete;
  PageAhead& operator=(const PageAhead&) = delete;
  // The reader has gone up to this offset of the map.
  void reader_at(std::uint64_t at) {
    if (at <= reader_.load(std::memory_order_relaxed)) return;
    reader_.store(at);
    reader_.notify_all();
  }

 private:
  static constexpr std::uint64_t kSlice = 8 * 1024 * 1024;
  static constexpr std::uint64_t kAheadMax = 64 * 1024 * 1024;
  void run() {
    while (!stop_.load()) {
      const std::uint64_t a = next_.fetch_add(kSlice);
      if (a >= len_) return;
      for (std::uint64_t r = reader_.load(); a >= r + kAheadMax && !stop_.load(); r = reader_.load())
        reader_.wait(r);
      if (stop_.load()) return;
      if (!platform::populate_mapped_pages(base_, len_, a, a + kSlice)) return;
    }
  }
  const std::uint8_t* base_;
  std::uint64_t len_;
  std::atomic<std::uint64_t> next_;
  std::atomic<std::uint64_t> reader_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void tell_reader(PageAhead* ahead, std::uint64_t at) { ahead->reader_at(at); }

// UTF-8 is searched in place: alone at first, then with helpers for a literal,
// a regular expression that starts with fixed text, or one whose hits never
// hold a LF.
Result<void> search_utf8(Matcher& m, const Subject& sub, std::uint64_t from,
                         const std::optional<SearchResume>& resume, ScanState& st) {
  const std::uint8_t* subject = sub.data + from;
  const auto slen = static_cast<std::size_t>(sub.len - from);
  const std::size_t helpers = search_detail::search_helper_count();
  const search_detail::LiteralFinder* finder = m.is_literal() ? m.literal_finder() : m.prefix_finder();
  const bool helped = finder && helpers > 0 && slen >= kAlonePrefix + kHelpMinRest;
  bool pieces = !finder && m.line_bound() && helpers > 0 && slen >= kPieceAlone + kPieceMinRest;
  // The part alone ends where a line begins, the first piece's start.
  std::size_t piece_start = kNoStop;
  if (pieces) {
    const void* lf = nullptr;
    // A file of lines longer than this is searched alone, without a first pass over it.
    const std::size_t look = std::min(slen - kPieceAlone, kPieceLookMax);
    auto found = guard_mapped_reads([&] { lf = std::memchr(subject + kPieceAlone, '\n', look); });
    if (!found) return make_error(kMappedFileTruncated);
    if (lf) piece_start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - subject) + 1;
    pieces = lf != nullptr;
  }
  // The helpers live outside the guard: a fault there abandons its stack.
  std::unique_ptr<GapHelpers> gaps;
  if (!m.is_literal() && !pieces && helpers > 0 && slen >= kHelpMinRest) gaps = std::make_unique<GapHelpers>(helpers);
  std::unique_ptr<PageAhead> ahead;
  if (!helped && !pieces && !m.is_literal() && helpers > 0 && slen >= kHelpMinRest)
    ahead = std::make_unique<PageAhead>(sub.data, sub.len, from, std::min<std::size_t>(helpers, 2));
  HitIterator it(m, subject, slen);
  SearchResume pos;
  std::size_t done = 0;
  bool finished = true;
  ReadTrail trail(sub.pages, sub.text_from);
  trail.pace(ahead.get());
  auto guarded = guard_mapped_reads([&] {
    if (resume) pos = *resume;
    else advance_search_position(pos, sub.data + sub.text_from, from - sub.text_from);
    trail.release_to(from);
    const std::size_t alone_end = helped ? kAlonePrefix : pieces ? piece_start : kNoStop;
    done = scan_utf8_alone(m, it, subject, slen, from, pos, st, alone_end, finished, gaps.get(), trail);
  });
  if (!guarded || st.truncated) return make_error(kMappedFileTruncated);
  if (st.failed) return make_error(m.error());
  if (!finished && !st.full()) {
    const bool ok = pieces ? scan_utf8_pieces(m, subject, slen, from, pos, done, it, st, trail)
                           : scan_utf8_helped(*finder, m.is_literal() ? nullptr : &m, subject, slen, from, pos,
                                              done, st, sub.pages, trail);
    if (!ok) return make_error(kMappedFileTruncated);
  }
  if (st.failed) return make_error(st.error.empty() ? m.error() : st.error);
  return {};
}

// Other encodings are decoded to UTF-8 one window at a time.
struct DecodedScan {
  const Subject& sub;
  bool u16 = false;
  bool be = false;
  int unit = 1;
  std::uint64_t next = 0;  // where the next window starts

  explicit DecodedScan(const Subject& s) : sub(s) {
    u16 = is_utf16(s.kind);
    be = s.kind == EncodingKind::Utf16Be || s.kind == EncodingKind::Utf16BeNoBom;
    unit = u16 ? 2 : 1;
  }
  bool more() const { return next < sub.len; }
  // The bounds of the next window; false when the mapping vanished.
  bool next_window(DecodedWindow& win) {
    std::uint64_t e = 0;
    auto guarded = guard_mapped_reads([&] { e = window_end(sub.data, sub.len, next, unit, be); });
    if (!guarded) return false;
    win.from = next;
    win.to = e;
    next = e;
    return true;
  }
  void decode(DecodedWindow& win) const { decode_window(sub.data, sub.kind, u16, be, win); }
};

// Line and column of the start offset, counted from the text's start.
Result<SearchResume> decoded_start_position(const DecodedScan& scan, std::uint64_t from) {
  const std::uint64_t bom_end = std::min(bom_length(scan.sub.kind), from);
  search_detail::RawBreaks rb;
  auto guarded = guard_mapped_reads(
      [&] { rb = search_detail::count_raw_breaks(scan.sub.data + bom_end, from - bom_end, scan.unit, scan.be); });
  if (!guarded) return std::move(guarded).take_error();
  const std::uint64_t line_start = rb.last_after ? bom_end + *rb.last_after : bom_end;
  SearchResume pos;
  pos.line = rb.count;
  pos.column = (from - line_start) / static_cast<std::uint64_t>(scan.unit);
  return pos;
}

// A helper's search of one decoded window: its hits as scan_window finds
// them, lines and columns counted from the window's start.
void search_window(const Matcher& base, std::uint64_t file_len, int w, DecodedWindow& win) {
  win.hits.clear();
  win.overflow = win.failed = false;
  win.end_rel = SearchResume{};
  win.searched = true;
  if (!own_matcher(base, win)) return;
  SearchResume rp;
  const WalkEnd end = walk_window(*win.m, win, file_len, w, rp, [&](const SearchMatch& hit) {
    if (win.hits.size() == kPieceHits) {
      win.overflow = true;
      return false;
    }
    win.hits.push_back(hit);
    return true;
  });
  if (end == WalkEnd::Failed) {
    win.failed = true;
    win.error = win.m->error();
  }
  if (end == WalkEnd::Done) win.end_rel = rp;
}

// Takes a window's hits found by a helper; false when the scan ends here.
bool merge_searched(const DecodedWindow& win, SearchResume& pos, ScanState& st) {
  for (const SearchMatch& h : win.hits)
    if (!st.take_found(0, pos, h)) return false;
  if (win.failed) return st.helper_failed(win.error);
  pos = compose(pos, win.end_rel);
  return true;
}

// Moves the position over a window known to hold no hit.
void skip_summarised(const DecodedWindow& win, SearchResume& pos) {
  if (win.lfs) {
    pos.line += win.lfs;
    pos.column = win.tail_units;
  } else {
    pos.column += win.tail_units;
  }
}

// The first windows alone; false once the scan has ended (full or failed).
// A window's text is its own copy: once it is decoded, its pages of the map go
// back (from this thread, in steps, behind the windows taken).
Result<bool> scan_first_windows(Matcher& m, DecodedScan& scan, SearchResume& pos, ScanState& st,
                                ReadTrail& trail) {
  DecodedWindow win;
  for (std::size_t i = 0; i < kAloneWindows && scan.more(); ++i) {
    if (!scan.next_window(win)) return make_error(kMappedFileTruncated);
    scan.decode(win);
    if (win.fault) return make_error(kMappedFileTruncated);
    trail.behind(win.to);
    if (!scan_window(m, win, scan.sub.len, scan.unit, pos, st)) return false;
  }
  return true;
}

// The rest; when much is left, helpers decode the next windows while this
// thread searches the current one.
Result<void> scan_remaining_windows(Matcher& m, DecodedScan& scan, SearchResume& pos, ScanState& st,
                                    ReadTrail& trail) {
  const std::size_t helpers = search_detail::search_helper_count();
  std::unique_ptr<search_detail::OrderedWorkers<DecodedWindow>> workers;
  if (helpers > 0 && scan.sub.len - scan.next >= kHelpMinRest) {
    // Literal hits are quick to find on this thread once a helper has
    // said whether the window holds any; a regular expression is tried by
    // the helpers themselves.
    const search_detail::LiteralFinder* lit = m.literal_finder();
    const std::uint64_t file_len = scan.sub.len;
    const int w = scan.unit;
    workers = std::make_unique<search_detail::OrderedWorkers<DecodedWindow>>(
        helpers, helpers + 2, [&scan, &m, lit, file_len, w](DecodedWindow& win) {
          win.summarised = win.searched = false;
          scan.decode(win);
          if (win.fault) return;
          if (lit) summarise_window(*lit, win);
          else search_window(m, file_len, w, win);
        });
  }
  DecodedWindow alone;
  std::size_t published = 0;
  for (std::size_t k = 0;; ++k) {
    DecodedWindow* win = &alone;
    if (workers) {
      while (scan.more() && published < k + workers->ahead()) {
        if (!scan.next_window(workers->prepare(published))) return make_error(kMappedFileTruncated);
        workers->publish(published++);
      }
      if (k == published) break;
      win = &workers->wait(k);
    } else {
      if (!scan.more()) break;
      if (!scan.next_window(alone)) return make_error(kMappedFileTruncated);
      scan.decode(alone);
    }
    if (win->fault) return make_error(kMappedFileTruncated);
    trail.behind(win->to);
    if (win->summarised && !win->has_hit) {
      skip_summarised(*win, pos);
      continue;
    }
    if (win->searched && !win->overflow) {
      if (!merge_searched(*win, pos, st)) break;
      continue;
    }
    if (!scan_window(m, *win, scan.sub.len, scan.unit, pos, st)) break;
  }
  return {};
}

Result<void> search_decoded(Matcher& m, const Subject& sub, std::uint64_t from,
                            const std::optional<SearchResume>& resume, ScanState& st) {
  DecodedScan scan(sub);
  if (scan.u16 && ((from - sub.text_from) & 1)) --from;
  SearchResume pos;
  if (resume) {
    pos = *resume;
  } else {
    auto start = decoded_start_position(scan, from);
    if (!start) return std::move(start).take_error();
    pos = *start;
    sub.pages.release(0, from);  // only counted
  }
  scan.next = from;
  if (!scan.more()) return {};
  ReadTrail trail(sub.pages, from);
  auto first = scan_first_windows(m, scan, pos, st, trail);
  if (!first) return std::move(first).take_error();
  if (*first && scan.more()) {
    auto rest = scan_remaining_windows(m, scan, pos, st, trail);
    if (!rest) return rest;
  }
  if (st.failed) return make_error(st.error.empty() ? m.error() : st.error);
  return {};
}

}  // namespace

Result<SearchFileResult> search_bytes(const std::uint8_t* data, std::uint64_t len, EncodingKind kind,
                                      const SearchRequest& request) {
  ScanState st;
  st.limit = std::clamp<std::uint64_t>(request.max_matches, 1, kMaxMatchesPerReply);
  if (request.query.empty()) return std::move(st.result);

  const bool utf8 = kind == EncodingKind::Utf8 || kind == EncodingKind::Utf8Bom;
  auto compiled = Matcher::compile(request.query, request.options, utf8 ? PatternVariant::Bytes : PatternVariant::Text);
  if (!compiled) return std::move(compiled).take_error();
  Matcher& m = compiled.value();

  const MapPages pages{request.release_read_pages ? data : nullptr, len};
  const Subject sub{data, len, kind, std::min(bom_length(kind), len), pages};
  const std::uint64_t from = std::clamp(request.start_offset, sub.text_from, len);
  auto r = utf8 ? search_utf8(m, sub, from, request.resume, st) : search_decoded(m, sub, from, request.resume, st);
  if (!r) return std::move(r).take_error();
  return std::move(st.result);
}

Result<SearchFileResult> search_mapped_file(const std::string& path, std::string_view query,
                                            const SearchOptions& options, std::uint64_t start_offset,
                                            std::uint64_t max_matches,
                                            std::optional<SearchResume> resume) {
  // The map and the compiled pattern go before the reply is written.
  auto mapped = open_mapped_file(path);
  // The system's message with its code, as the other file-system replies give it.
  if (!mapped) return make_error(mapped.error() + " (os error " + std::to_string(mapped.error_code()) + ")");
  const std::shared_ptr<const MappedFile> file = std::move(mapped).value();
  EncodingKind kind = EncodingKind::Utf8;
  auto sniffed = guard_mapped_reads([&] { kind = sniff_encoding(file->data(), file->len()); });
  if (!sniffed) return std::move(sniffed).take_error();
  return search_bytes(file->data(), file->len(), kind,
                      SearchRequest{query, options, start_offset, max_matches, resume, true});
}

}  // namespace zv
