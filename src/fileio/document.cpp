#include "fileio/document.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zv {

namespace {

// data() of an empty map: a valid pointer with nothing behind it.
const std::uint8_t kEmptyData[1] = {0};

std::string system_error_text(int err) { return std::strerror(err); }

std::optional<std::string> canonical_path(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

}  // namespace

FileTime file_time_from_unix(std::int64_t sec, std::int64_t nsec) {
  // Exact in 128-bit: seconds may be far before 1970.
  const __int128 ticks = static_cast<__int128>(kFileTimeUnixEpoch) +
                         static_cast<__int128>(sec) * 10000000 + nsec / 100;
  if (ticks < 0) return 0;
  if (ticks > static_cast<__int128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<FileTime>(ticks);
}

MappedFile::~MappedFile() {
  if (map_ && map_ != kEmptyData && len_ > 0) ::munmap(map_, len_);
}

Result<std::shared_ptr<const MappedFile>> open_mapped_file(const std::string& path, int* error_code) {
  auto fail = [error_code](int e) -> Result<std::shared_ptr<const MappedFile>> {
    if (error_code) *error_code = e;
    return make_error(system_error_text(e));
  };
  // O_NONBLOCK: opening a FIFO that has no writer must not hang the caller
  // (the main thread for open_file); it has no effect on regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR);
  }
  auto mf = std::make_shared<MappedFile>();
  mf->size = static_cast<std::uint64_t>(st.st_size);
  mf->modified = file_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    mf->map_ = p;
    mf->len_ = static_cast<std::uint64_t>(st.st_size);
  } else {
    mf->map_ = const_cast<std::uint8_t*>(kEmptyData);
    mf->len_ = 0;
  }
  ::close(fd);  // the mapping stays valid without the descriptor
  return std::shared_ptr<const MappedFile>(std::move(mf));
}

Result<std::shared_ptr<const MappedFile>> open_mapped_file(const std::string& path) {
  return open_mapped_file(path, nullptr);
}

std::string file_stamp(std::uint64_t size, std::optional<FileTime> modified) {
  std::string time;
  if (!modified) {
    time = "none";
  } else {
    const FileTime m = *modified;
    const bool before = m < kFileTimeUnixEpoch;
    const std::uint64_t d = before ? kFileTimeUnixEpoch - m : m - kFileTimeUnixEpoch;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%llu.%09llu", before ? "-" : "",
                  static_cast<unsigned long long>(d / 10000000),
                  static_cast<unsigned long long>((d % 10000000) * 100));
    time = buf;
  }
  return std::to_string(size) + ":" + time + ":0";
}

Json write_document_baseline(const DocumentBaseline& b) {
  Json j = Json::object();
  j["stamp"] = b.stamp;
  j["lossy"] = b.lossy;
  return j;
}

void write_baseline_field(Json& obj, const DocumentBaseline& b) {
  obj["baseline"] = write_document_baseline(b);
}

SharedIndex new_shared_index(IndexState first) {
  SharedIndex s;
  s.index = std::make_shared<IndexCell>();
  s.index->state = std::move(first);
  s.cancel = std::make_shared<std::atomic<bool>>(false);
  s.checkpoints = std::make_shared<CheckpointSlot>();
  return s;
}

SharedIndex make_shared_index(std::shared_ptr<const MappedFile> file, IndexState first,
                              EncodingKind kind) {
  SharedIndex s = new_shared_index(std::move(first));
  s.file = std::move(file);
  s.encoding_kind = kind;
  return s;
}

bool index_is_complete(const SharedIndex& s) {
  std::lock_guard<std::mutex> g(s.index->mutex);
  return s.index->state.complete;
}

IndexStatus index_status(const SharedIndex& s) {
  std::lock_guard<std::mutex> g(s.index->mutex);
  return {s.index->state.line_starts.line_count, s.index->state.complete};
}

void cancel_indexer(const SharedIndex& s) {
  if (s.cancel) s.cancel->exchange(true, std::memory_order_seq_cst);
}

Result<RegistryGuard> lock_document_registry(DocumentRegistry& registry) {
  // std::mutex has no poisoned state: a thread that fails while holding it
  // unwinds and releases it, so taking it cannot fail here.
  return RegistryGuard(registry);
}

bool same_file_path(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto ca = canonical_path(a);
  if (!ca) return false;
  const auto cb = canonical_path(b);
  if (!cb) return false;
  return *ca == *cb;
}

std::vector<std::string> next_matching_document(const DocumentMap& map, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& [key, _] : map)
    if (key == path || same_file_path(key, path)) out.push_back(key);
  return out;
}

std::vector<std::string> next_same_file_document(const DocumentMap& map, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& [key, _] : map)
    if (key != path && same_file_path(key, path)) out.push_back(key);
  return out;
}

std::vector<std::pair<std::string, SharedIndex>> next_removed_document(DocumentMap& map,
                                                                       std::vector<std::string> keys) {
  std::vector<std::pair<std::string, SharedIndex>> out;
  for (auto& key : keys) {
    auto it = map.find(key);
    if (it == map.end()) continue;
    SharedIndex s = std::move(it->second);
    map.erase(it);
    out.emplace_back(std::move(key), std::move(s));
  }
  return out;
}

}  // namespace zv
