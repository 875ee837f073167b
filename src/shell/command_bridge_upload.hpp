#pragma once
// Long texts between page and shell go in pieces: taking a message's string,
// or making one, is main-loop work in proportion to its length, and every
// window waits meanwhile.
//
// ArgsUpload: an argument text the page sends in pieces, joined in one
// malloc'd buffer, grown by realloc (which moves large blocks without copying
// them), and handed on whole as the call's ArgsText when the last piece comes.
// PendingReply: a long reply text the page takes a piece at a time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "api/call.hpp"

namespace zv::shell {

class ArgsUpload {
 public:
  ArgsUpload(std::string command, std::uint64_t page_gen) : command_(std::move(command)), page_gen_(page_gen) {}
  ~ArgsUpload() { std::free(data_); }
  ArgsUpload(ArgsUpload&& o) noexcept
      : command_(std::move(o.command_)), page_gen_(o.page_gen_), data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  ArgsUpload(const ArgsUpload&) = delete;
  ArgsUpload& operator=(const ArgsUpload&) = delete;
  ArgsUpload& operator=(ArgsUpload&&) = delete;

  const std::string& command() const { return command_; }
  std::uint64_t page_gen() const { return page_gen_; }

  // False when memory runs out; the text so far is kept.
  bool append(std::string_view piece) {
    if (size_ + piece.size() + 1 > capacity_) {
      std::size_t want = capacity_ < 4096 ? 4096 : capacity_;
      while (want < size_ + piece.size() + 1) want *= 2;
      auto* grown = static_cast<char*>(std::realloc(data_, want));
      if (!grown) return false;
      data_ = grown;
      capacity_ = want;
    }
    if (!piece.empty()) std::memcpy(data_ + size_, piece.data(), piece.size());
    size_ += piece.size();
    data_[size_] = '\0';
    return true;
  }

  // The whole text, given up by this upload; empty when memory ran out.
  ArgsText finish(std::string_view last) {
    if (!append(last)) return {};
    size_ = capacity_ = 0;
    return ArgsText(std::exchange(data_, nullptr), &std::free);
  }

 private:
  std::string command_;
  std::uint64_t page_gen_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Replies longer than this many bytes wait to be taken in pieces; a piece
// (its mark included) is never longer.
inline constexpr std::size_t kReplyPieceBytes = 1 << 20;

class PendingReply {
 public:
  PendingReply(std::string wire_text, std::uint64_t page_gen) : text_(std::move(wire_text)), page_gen_(page_gen) {}
  std::uint64_t page_gen() const { return page_gen_; }
  bool done() const { return at_ == text_.size(); }

  // The next piece marked "+" (more to come) or "." (the last): whole UTF-8
  // characters only, so that each piece is a string of its own.
  std::string next_piece() {
    std::size_t end = std::min(text_.size(), at_ + kReplyPieceBytes - 1);
    while (end < text_.size() && end > at_ + 1 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
    std::string piece(1, end == text_.size() ? '.' : '+');
    piece.append(text_, at_, end - at_);
    at_ = end;
    return piece;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
  std::uint64_t page_gen_;
};

}  // namespace zv::shell
