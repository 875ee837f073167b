#pragma once
// The self-updater's managed state. Made empty at start-up; the update
// commands fill it. Two mutexes, never held together; flags are atomics.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// A newer release found by an update check.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
};

struct DownloadedUpdate {
  std::optional<UpdateInfo> update;
  std::optional<std::vector<std::uint8_t>> verified_bytes;
  bool installed = false;
};

struct UpdateManager {
  std::mutex pending_mutex;
  std::optional<UpdateInfo> pending;  // under pending_mutex

  std::mutex downloaded_mutex;
  DownloadedUpdate downloaded;  // under downloaded_mutex

  std::atomic<bool> downloading{false};
  std::atomic<bool> install_at_exit{false};
};

}  // namespace zv
