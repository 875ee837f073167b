#pragma once
// A value or an error text: the one error style of the engine libraries.
// Error texts are what the user reads (our own sentence or the system's words).
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

namespace zv {

// `code` is the system's error number when the failure came from an OS call
// (0 for our own refusals), so callers can tell "not found" from the rest
// without parsing the words.
struct Error {
  std::string message;
  int code = 0;
};

inline Error make_error(std::string message, int code = 0) { return Error{std::move(message), code}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { check(); return std::get<0>(v_); }
  const T& value() const& { check(); return std::get<0>(v_); }
  T&& value() && { check(); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  int error_code() const { return std::get<1>(v_).code; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  void check() const {
    if (v_.index() != 0) {
      std::fprintf(stderr, "Result::value() on an error: %s\n", std::get<1>(v_).message.c_str());
      std::abort();
    }
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_.message; }
  int error_code() const { return err_.code; }
  Error take_error() && { return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

}  // namespace zv
