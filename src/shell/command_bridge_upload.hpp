#pragma once
// An argument text that the page sends in pieces (a long one: taking a
// message's string is main-loop work, so it comes a bounded piece at a time).
// The pieces are joined in one malloc'd buffer, grown by realloc (which moves
// large blocks without copying them), and handed on whole as the call's
// ArgsText when the last piece comes.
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

}  // namespace zv::shell
