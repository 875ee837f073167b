#include "platform/https.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zv::platform {
namespace {

struct Transfer {
  CURL* curl;
  const HttpsOptions* options;
  const ChunkCallback* on_chunk;
  std::string body;
  bool too_large = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (t->body.size() + len > t->options->max_body_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, len);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status <= 299 && t->on_chunk && *t->on_chunk) {
    curl_off_t cl = -1;
    std::optional<std::uint64_t> total;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
      total = static_cast<std::uint64_t>(cl);
    (*t->on_chunk)(len, total);
  }
  return len;
}

std::string too_large_text(std::uint64_t limit) {
  return "The reply is larger than the limit of " + std::to_string(limit) + " bytes.";
}

}  // namespace

Result<HttpsReply> https_get(const std::string& url, const HttpsOptions& options, const ChunkCallback& on_chunk) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return make_error("Couldn't start the HTTP client.");
  CURL* c = curl.get();
  Transfer t{c, &options, &on_chunk, {}, false};
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  if (!options.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + options.accept).c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, curl_slist_free_all);

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Zorvane updater");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode rc = curl_easy_perform(c);
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return make_error(too_large_text(options.max_body_bytes));
  if (rc != CURLE_OK) return make_error(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  HttpsReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(t.body);
  return reply;
}

}  // namespace zv::platform
