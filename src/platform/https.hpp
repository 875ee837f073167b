#pragma once
// HTTPS GET over libcurl for the updater: https only (redirects too), a
// connect time-out, a low-speed limit for the body, and a bound on the body
// size, checked before and while it arrives.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace zv::platform {

struct HttpsOptions {
  long connect_timeout_s = 30;
  // The transfer fails when fewer than low_speed_bytes a second arrive for
  // low_speed_time_s seconds.
  long low_speed_bytes = 1;
  long low_speed_time_s = 30;
  std::uint64_t max_body_bytes = 1 << 20;
  std::string accept;   // the Accept header, "" for none
  std::string ca_file;  // trust these CAs instead of the system's, "" for the system's
};

struct HttpsReply {
  long status = 0;
  std::string body;
};

// Called after every chunk of a 2xx body: the chunk's length and the reply's
// Content-Length when it has a valid one.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> content_length)>;

Result<HttpsReply> https_get(const std::string& url, const HttpsOptions& options, const ChunkCallback& on_chunk = {});

}  // namespace zv::platform
