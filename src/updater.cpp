/*
 * Takes an update through check, download and install, with UpdateManager carrying the result of
 * each step to the next. check_for_update stores the offered release as pending; download_update
 * copies it, fetches and verifies the package and stores the bytes as downloaded.
 * install_update_and_restart only sets flags and asks the windows to close;
 * install_pending_update_on_exit then replaces the executable and restarts. Downloading or
 * installing with nothing left by the step before is an error. Network transfers run with neither
 * mutex held.
 */
#include "updater.hpp"

#include <cstdio>

#include "minisign.hpp"
#include "platform/app_files.hpp"
#include "platform/https.hpp"
#include "platform/mimeapps.hpp"
#include "platform/system.hpp"
#include "platform/update_install.hpp"
#include "state.hpp"

#ifndef ZV_APP_VERSION
#define ZV_APP_VERSION "0.0.0"
#endif
#ifndef ZV_UPDATE_ENDPOINT
#define ZV_UPDATE_ENDPOINT ""
#endif
#ifndef ZV_UPDATE_PUBKEY
#define ZV_UPDATE_PUBKEY ""
#endif

namespace zv {
namespace {

// Takes the scheme in all lower or all upper case, not mixed, and needs at least one character
// after it.
bool is_https(const std::string& url) {
  return url.size() > 8 && (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

// timeout_s serves both as the connect limit and as the low-speed time; no limit on the whole
// transfer is set here.
platform::HttpsOptions http_options(const UpdaterConfig& c, std::uint64_t max_bytes, const char* accept) {
  platform::HttpsOptions o;
  o.connect_timeout_s = c.timeout_s;
  o.low_speed_time_s = c.timeout_s;
  o.max_body_bytes = max_bytes;
  o.accept = accept;
  o.ca_file = c.ca_file;
  return o;
}

// A failure is only logged, so the check's own answer still reaches the caller.
void record_check_time(const std::string& data_dir, std::uint64_t t) {
  auto made = platform::create_folders(data_dir);
  Result<void> r = made ? platform::replace_file_atomically(data_dir + "/updater.json", persisted_state_text(t)) : made;
  if (!r) std::fprintf(stderr, "updater: couldn't record the check time: %s\n", r.error().c_str());
}

// A file that can't be read or parsed means not throttled, so a damaged updater.json can't block
// automatic checks.
bool throttled(const std::string& data_dir, std::uint64_t now) {
  auto text = platform::read_whole_file(data_dir + "/updater.json");
  if (!text) return false;
  auto last = read_last_check(*text);
  return last && check_is_throttled(now, *last);
}

}  // namespace

UpdaterConfig updater_config() {
  UpdaterConfig c;
  c.endpoint = ZV_UPDATE_ENDPOINT;
  c.public_key = ZV_UPDATE_PUBKEY;
  // A variable that is empty leaves the build's value in place.
  if (auto e = platform::env_or_empty("ZORVANE_UPDATE_ENDPOINT"); !e.empty()) c.endpoint = e;
  if (auto k = platform::env_or_empty("ZORVANE_UPDATE_PUBKEY"); !k.empty()) c.public_key = k;
  c.ca_file = platform::env_or_empty("ZORVANE_UPDATE_CA_FILE");
  c.current_version = ZV_APP_VERSION;
  c.executable = platform::running_executable();
  return c;
}

Result<Json> check_for_update(UpdateManager& manager, bool manual, const UpdaterConfig& config,
                              const std::string& data_dir, const std::function<std::uint64_t()>& now) {
  // Comes before the configuration tests, so a throttled automatic check answers "skipped"
  // whatever the settings are.
  if (!manual && throttled(data_dir, now())) return Json::parse(R"({"status":"skipped"})");
  if (config.endpoint.empty() || config.public_key.empty()) return make_error(kUpdatesOff);
  if (!is_https(config.endpoint))
    return make_error("The configured updater endpoint must use a secure protocol like `https`.");
  auto reply = platform::https_get(config.endpoint, http_options(config, config.max_manifest_bytes, "application/json"));
  if (!reply) return std::move(reply).take_error();
  auto found = read_release_manifest(reply->status, reply->body, config.current_version);
  if (!found) return std::move(found).take_error();
  // Reached only after a valid answer, with or without an update, so a failed check doesn't hold
  // back the next automatic one.
  record_check_time(data_dir, now());

  Json out = Json::object();
  if (!*found) {
    out["status"] = "upToDate";
    out["currentVersion"] = config.current_version;
    return out;
  }
  UpdateRecord record = std::move(**found);
  {
    std::lock_guard lk(manager.downloaded_mutex);
    // A package already held for this same version is kept, sparing a second download; one for
    // another version is dropped.
    if (!(manager.downloaded.update && manager.downloaded.update->version == record.version))
      manager.downloaded = DownloadedUpdate{};
  }
  // Built before the record is moved into pending, which would leave it empty.
  Json info = update_info_json(record);
  {
    std::lock_guard lk(manager.pending_mutex);
    manager.pending = std::move(record);
  }
  out["status"] = "available";
  out["update"] = std::move(info);
  return out;
}

void write_download_event(ChannelSink* sink, const Json& event) {
  if (sink) sink->send(to_json_text(event));
}

Result<void> download_update(UpdateManager& manager, const UpdaterConfig& config, ChannelSink* sink) {
  std::optional<UpdateRecord> record;
  {
    std::lock_guard lk(manager.pending_mutex);
    // A copy, so a check may replace pending while this download runs.
    record = manager.pending;
  }
  if (!record) return make_error("No update to download. Check for updates first.");
  const Json finished = Json::parse(R"({"event":"finished"})");
  {
    std::lock_guard lk(manager.downloaded_mutex);
    if (manager.downloaded.holds() && manager.downloaded.update->version == record->version) {
      write_download_event(sink, finished);
      return {};
    }
  }
  // exchange returns the old value, so of two simultaneous calls just one sees false and goes on.
  if (manager.downloading.exchange(true)) return make_error("The update is already downloading.");
  // Created only after the flag was won: a refused call can't clear the running download's flag,
  // and each return below does clear it.
  struct ClearDownloading {
    std::atomic<bool>& flag;
    ~ClearDownloading() { flag.store(false); }
  } clear{manager.downloading};

  if (config.public_key.empty()) return make_error(kUpdatesOff);
  if (!is_https(record->url)) return make_error("The update package URL must use https: " + record->url);
  std::uint64_t received = 0;
  auto reply = platform::https_get(
      record->url, http_options(config, config.max_package_bytes, "application/octet-stream"),
      [&](std::size_t len, std::optional<std::uint64_t> total) {
        // len is the size of one chunk: chunks of 1000 and 500 report 1000, then 1500.
        received += len;
        Json ev = Json::object();
        ev["event"] = "progress";
        ev["downloaded"] = received;
        ev["total"] = total ? Json(*total) : Json(nullptr);
        write_download_event(sink, ev);
      });
  if (!reply) return std::move(reply).take_error();
  if (reply->status < 200 || reply->status > 299)
    return make_error("Download request failed with status: " + std::to_string(reply->status));
  std::vector<std::uint8_t> bytes(reply->body.begin(), reply->body.end());
  reply->body.clear();
  // Runs before anything is stored, so verified_bytes holds only bytes that passed this check.
  if (auto ok = verify_update_signature(bytes, record->signature, config.public_key, record->version); !ok)
    return make_error(ok.error());
  {
    // A check that found another release meanwhile wins: this package no
    // longer matches what the page was told, so it is not kept.
    std::lock_guard lk(manager.pending_mutex);
    if (!manager.pending || manager.pending->version != record->version)
      return make_error("A newer update was found while this one downloaded. Download it again.");
  }
  {
    std::lock_guard lk(manager.downloaded_mutex);
    manager.downloaded = DownloadedUpdate{std::move(record), std::move(bytes), false};
  }
  // Sent after the package is stored, so an install requested on this event finds it.
  write_download_event(sink, finished);
  return {};
}

Result<void> install_update_and_restart(AppHandle& app, UpdateManager& manager, AppState& state) {
  {
    std::lock_guard lk(manager.downloaded_mutex);
    if (!manager.downloaded.holds()) return make_error("The update hasn't been downloaded yet.");
  }
  // Set before the windows are asked to close, so the exit step sees the mark.
  manager.install_at_exit.exchange(true);
  state.quitting.exchange(true);
  // The task holds app by reference, so app must outlive it.
  app.run_on_main([&app] {
    for (const auto& label : app.window_labels()) app.request_close(label);
  });
  return {};
}

void install_pending_update_on_exit(UpdateManager& manager, const UpdaterConfig& config) {
  if (!manager.install_at_exit.load()) return;
  {
    std::lock_guard lk(manager.downloaded_mutex);
    if (manager.downloaded.holds()) {
      auto r = config.executable.empty()
                   ? Result<void>(make_error("the running executable is unknown"))
                   : platform::replace_executable(config.executable, *manager.downloaded.verified_bytes);
      if (!r) std::fprintf(stderr, "updater: install failed, relaunching the current version: %s\n", r.error().c_str());
    }
  }
  // Also reached when the install failed or no package is held any more; the current version then
  // starts again. The lock is already released, as restart ends the process.
  if (manager.restart) manager.restart();
}

}  // namespace zv
