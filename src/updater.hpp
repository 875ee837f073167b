#pragma once
// The self-updater: its managed state, the check with its once-a-day
// throttle, the download with progress and verification, and the install at
// the last window. Two mutexes, never held together; flags are atomics.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/app_handle.hpp"
#include "api/call.hpp"
#include "update_manifest.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct AppState;

struct DownloadedUpdate {
  std::optional<UpdateRecord> update;
  std::optional<std::vector<std::uint8_t>> verified_bytes;
  bool installed = false;  // nothing sets it: an install ends the process
  bool holds() const { return update && verified_bytes; }
};

struct UpdateManager {
  std::mutex pending_mutex;
  std::optional<UpdateRecord> pending;  // under pending_mutex

  std::mutex downloaded_mutex;
  DownloadedUpdate downloaded;  // under downloaded_mutex

  std::atomic<bool> downloading{false};
  std::atomic<bool> install_at_exit{false};

  // Starts the program again and ends this process; set by the program at
  // start-up (it releases the single-instance claim first).
  std::function<void()> restart;
};

// Where and how updates are fetched. Empty endpoint or key: updates are off.
struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
  std::string ca_file;          // extra trust for tests, "" for the system's CAs
  std::string current_version;  // the running version
  std::string executable;       // the file an install replaces
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_package_bytes = 512ull << 20;
  long timeout_s = 30;
};

inline constexpr const char* kUpdatesOff = "Updates are turned off in this build.";

// The build's settings; ZORVANE_UPDATE_ENDPOINT, ZORVANE_UPDATE_PUBKEY and
// ZORVANE_UPDATE_CA_FILE in the environment replace them (the tests' servers).
UpdaterConfig updater_config();

// update_check: the reply {"status": "skipped" | "upToDate" | "available", …}.
// now gives the clock (seconds since 1970); data_dir holds updater.json.
Result<Json> check_for_update(UpdateManager& manager, bool manual, const UpdaterConfig& config,
                              const std::string& data_dir, const std::function<std::uint64_t()>& now);

// update_download: progress and "finished" on the sink (which may be null).
Result<void> download_update(UpdateManager& manager, const UpdaterConfig& config, ChannelSink* sink);

// update_install_and_restart: marks the install and starts the quit of every
// window (on the main thread).
Result<void> install_update_and_restart(AppHandle& app, UpdateManager& manager, AppState& state);

// At the last window: returns only when no install is marked. Otherwise it
// installs the held package (or not) and restarts the program.
void install_pending_update_on_exit(UpdateManager& manager, const UpdaterConfig& config);

// {"event":"progress",…} / {"event":"finished"}; a failed send is ignored.
void write_download_event(ChannelSink* sink, const Json& event);

}  // namespace zv
