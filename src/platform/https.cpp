/*
 * Fetches a URL with libcurl, reached through a table of function pointers that curl_api fills on
 * first use. https_get sets up one handle per call and runs it to the end on the calling thread,
 * while libcurl passes each piece of the body to on_write, which gathers it in a Transfer on
 * https_get's stack. Any HTTP status counts as success here, a 404 too, so the caller has to look
 * at the reply's status.
 */
#include "platform/https.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <type_traits>

namespace zv::platform {
namespace {

// libcurl is loaded at the first request, not linked: with the TLS, LDAP,
// SSH and RTMP libraries it needs it is 13 of the program's libraries, and
// binding them cost every start about 10 ms (exec to a failed display open:
// 52-60 ms without them, 64-69 ms with them), for an update check that runs
// at most once a day.
struct CurlApi {
  // decltype takes the signatures from curl.h without evaluating the names, so the pointers match
  // the header and no link to the library arises.
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

Result<const CurlApi*> curl_api() {
  // One thread loads while others wait; afterwards api and failure are only read and need no lock.
  // A failed load is final: later requests get the same error until the program restarts.
  static std::once_flag once;
  static CurlApi api{};
  static std::string failure;
  std::call_once(once, [] {
    void* lib = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);  // kept for the process
    if (!lib) {
      const char* why = ::dlerror();
      failure = std::string("Couldn't load the HTTPS library ") + kCurlLibrary + ": " + (why ? why : "unknown error");
      return;
    }
    const char* missing = nullptr;
    auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      if (!slot && !missing) missing = name;
    };
    bind(api.global_init, "curl_global_init");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_perform, "curl_easy_perform");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.easy_strerror, "curl_easy_strerror");
    bind(api.slist_append, "curl_slist_append");
    bind(api.slist_free_all, "curl_slist_free_all");
    if (missing) {
      failure = std::string("The HTTPS library ") + kCurlLibrary + " has no " + missing + ".";
      return;
    }
    // Runs once, before any handle exists, and only when every name was found.
    api.global_init(CURL_GLOBAL_DEFAULT);
  });
  if (!failure.empty()) return make_error(failure);
  return &api;
}

// Everything but the body and the flag is borrowed from https_get's frame or the static table, so
// a Transfer must not outlive the call.
struct Transfer {
  const CurlApi* api;
  CURL* curl;
  const HttpsOptions* options;
  const ChunkCallback* on_chunk;
  std::string body;
  bool too_large = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  // A body of exactly the limit passes: with a limit of 100 and 90 bytes held, a chunk of 10 is
  // kept and one of 11 stops the transfer. This also catches replies that announce no length.
  if (t->body.size() + len > t->options->max_body_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, len);
  long status = 0;
  t->api->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // The second test asks whether the std::function holds a target; calling the empty default would
  // throw.
  if (status >= 200 && status <= 299 && t->on_chunk && *t->on_chunk) {
    // libcurl gives -1 when the length is unknown, which leaves total empty.
    curl_off_t cl = -1;
    std::optional<std::uint64_t> total;
    if (t->api->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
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
  auto loaded = curl_api();
  if (!loaded) return std::move(loaded).take_error();
  const CurlApi& k = **loaded;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(k.easy_init(), k.easy_cleanup);
  if (!curl) return make_error("Couldn't start the HTTP client.");
  CURL* c = curl.get();
  Transfer t{&k, c, &options, &on_chunk, {}, false};
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  if (!options.accept.empty()) headers = k.slist_append(headers, ("Accept: " + options.accept).c_str());
  // libcurl keeps a pointer to this list, not a copy, so it has to live until easy_perform is
  // done. The text itself was copied by slist_append, so the temporary string above may go.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, k.slist_free_all);

  k.easy_setopt(c, CURLOPT_URL, url.c_str());
  k.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have a list of their own; without it, a reply could lead on to another protocol.
  k.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  k.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  k.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  k.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host asked for, on top of the chain check above.
  k.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) k.easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  k.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  k.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  k.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  k.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  k.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  k.easy_setopt(c, CURLOPT_USERAGENT, "Zorvane updater");
  k.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  k.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  k.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  k.easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode rc = k.easy_perform(c);
  // Tested before rc: a stop by on_write comes back as a plain write error, whose text would hide
  // the reason. The second code covers a size known to libcurl itself.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return make_error(too_large_text(options.max_body_bytes));
  // The buffer starts zeroed, so an empty one means libcurl left no details and the general text
  // for the code is used.
  if (rc != CURLE_OK) return make_error(error[0] ? std::string(error) : std::string(k.easy_strerror(rc)));
  HttpsReply reply;
  k.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(t.body);
  return reply;
}

}  // namespace zv::platform
