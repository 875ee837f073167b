#include "fileio/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "fileio/mapped_guard.hpp"

namespace zv {

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

std::string errno_text(int e) { return std::strerror(e); }

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_size),
                      file_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

FileAttributes attributes_of(const struct stat& st) {
  return FileAttributes{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// The mode a newly created file gets by default: 0666 less the umask. Read from
// /proc so that the process-wide umask is never changed, not even briefly.
mode_t default_new_file_mode() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      const unsigned long m = std::strtoul(line.c_str() + 6, nullptr, 8);
      return static_cast<mode_t>(0666 & ~m);
    }
  }
  return 0644;
}

// Last component and folder of a resolved path; "file" and "." when missing.
std::pair<std::string, std::string> split_target(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  std::string name, folder;
  const auto slash = s.rfind('/');
  if (slash == std::string::npos) {
    name = s;
  } else {
    name = s.substr(slash + 1);
    folder = slash == 0 ? std::string("/") : s.substr(0, slash);
  }
  if (name.empty() || name == "." || name == ".." || s == "/") name = "file";
  if (s == "/") folder.clear();
  if (folder.empty()) folder = ".";
  return {name, folder};
}

// File names are bytes here; keep the name readable text in the temp name.
std::string lossy_text(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  while (i < bytes.size()) {
    std::size_t n = 0;
    const std::uint8_t c = b[i];
    if (c < 0x80) n = 1;
    else if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    bool ok = n > 0 && i + n <= bytes.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (b[i + k] & 0xC0) == 0x80;
    if (ok && n == 3) ok = !(c == 0xE0 && b[i + 1] < 0xA0) && !(c == 0xED && b[i + 1] > 0x9F);
    if (ok && n == 4) ok = !(c == 0xF0 && b[i + 1] < 0x90) && !(c == 0xF4 && b[i + 1] > 0x8F);
    if (ok) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

constexpr std::size_t kWriteBuffer = 1048576;

// Writes the pieces of a save through one 1 MiB buffer; pieces at least as
// large as the buffer go straight to the file.
class TempWriter {
 public:
  explicit TempWriter(int fd) : fd_(fd), buf_(new std::uint8_t[kWriteBuffer]) {}

  // `mapped`: src is mapped memory that may vanish (read under a guard).
  Result<void> put(const std::uint8_t* src, std::uint64_t n, bool mapped) {
    if (n == 0) return {};
    if (n > kWriteBuffer - used_) {
      auto f = flush();
      if (!f) return f;
    }
    if (n >= kWriteBuffer) return write_all(src, n);
    std::uint8_t* dst = buf_.get() + used_;
    if (mapped) {
      auto g = guard_mapped_reads([&] { std::memcpy(dst, src, n); });
      if (!g) return g;
    } else {
      std::memcpy(dst, src, n);
    }
    used_ += n;
    return {};
  }

  // old[off, off + n): copied in the kernel from in_fd when it can be, the rest
  // through put() from the mapping.
  Result<void> copy_range(int in_fd, const std::uint8_t* mapped, std::uint64_t off, std::uint64_t n) {
    if (n == 0) return {};
    if (in_fd >= 0 && kernel_copy_) {
      auto f = flush();
      if (!f) return f;
      loff_t in_off = static_cast<loff_t>(off);
      std::uint64_t left = n;
      while (left > 0) {
        const std::size_t ask = left > (1ULL << 30) ? (1ULL << 30) : static_cast<std::size_t>(left);
        const ssize_t got = ::copy_file_range(in_fd, &in_off, fd_, nullptr, ask, 0);
        if (got > 0) {
          left -= static_cast<std::uint64_t>(got);
          continue;
        }
        if (got == 0) return make_error(kMappedFileTruncated);  // the source shrank
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF || errno == ETXTBSY || errno == EPERM) {
          // Not offered between these files: copy the rest ourselves.
          kernel_copy_ = false;
          break;
        }
        return make_error(errno_text(errno));
      }
      if (left == 0) return {};
      const std::uint64_t done = n - left;
      off += done;
      n = left;
    }
    return put(mapped + off, n, true);
  }

  Result<void> flush() {
    if (used_ == 0) return {};
    auto r = write_all(buf_.get(), used_);
    used_ = 0;
    return r;
  }

 private:
  Result<void> write_all(const std::uint8_t* p, std::uint64_t n) {
    while (n > 0) {
      const std::size_t ask = n > (1ULL << 30) ? (1ULL << 30) : static_cast<std::size_t>(n);
      const ssize_t w = ::write(fd_, p, ask);
      if (w < 0) {
        if (errno == EINTR) continue;
        // A mapped page that vanished under the kernel's copy.
        if (errno == EFAULT) return make_error(kMappedFileTruncated);
        return make_error(errno_text(errno));
      }
      if (w == 0) return make_error(errno_text(EIO));
      p += w;
      n -= static_cast<std::uint64_t>(w);
    }
    return {};
  }

  int fd_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t used_ = 0;
  bool kernel_copy_ = true;
};

void fsync_folder_of(const std::string& path) {
  const auto [name, folder] = split_target(path);
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);  // the rename is done; a failure here cannot be undone
  ::close(dfd);
}

IndexState copy_index(const LineIndex& src, bool complete) {
  IndexState out;
  for (std::size_t c = 0; c < src.chunks.size(); ++c) {
    const PackedOffsets& from = src.chunks[c];
    PackedOffsets to;
    to.reserve(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) to.push_back(from[i]);
    to.shrink_to_fit();
    out.line_starts.chunks.push_back(std::move(to));
  }
  out.line_starts.chunk_first_lines = src.chunk_first_lines;
  out.line_starts.line_count = src.line_count;
  out.line_starts.scanned_to = src.scanned_to;
  out.complete = complete;
  return out;
}

// The first 2000 lines of a mapping; none when the mapping vanished.
std::optional<IndexState> initial_index_of(const MappedFile& f, EncodingKind kind) {
  IndexState st;
  auto g = guard_mapped_reads([&] { st = build_initial_index(f.data(), f.len(), 2000, kind); });
  if (!g) return std::nullopt;
  return st;
}

}  // namespace

std::optional<FileMetadata> read_file_metadata(const std::string& path, int* err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return FileMetadata{identity_of(st), attributes_of(st)};
}

std::string save_temp_path(const std::string& resolved_target, std::uint64_t pid, std::uint64_t counter) {
  const auto [name, folder] = split_target(resolved_target);
  std::string f = folder;
  if (f.back() != '/') f += '/';
  return f + "." + lossy_text(name) + ".zorvane-save-" + std::to_string(pid) + "-" + std::to_string(counter) +
         ".tmp";
}

SaveTempFile& SaveTempFile::operator=(SaveTempFile&& o) noexcept {
  if (this != &o) {
    discard();
    temp_path_ = std::move(o.temp_path_);
    target_ = std::move(o.target_);
    persisted_ = o.persisted_;
    live_ = o.live_;
    written = o.written;
    o.live_ = false;
  }
  return *this;
}

void SaveTempFile::discard() {
  if (live_ && !persisted_) ::unlink(temp_path_.c_str());
  live_ = false;
}

Result<SaveTempFile> write_save_temp_file(const OldBytes& old, std::uint64_t start, std::uint64_t end,
                                          std::string_view new_bytes, const std::string& target,
                                          const std::optional<FileAttributes>& fallback) {
  if (!(start <= end && end <= old.len)) {
    std::fputs("splice range out of bounds\n", stderr);
    std::abort();
  }
  std::string resolved;
  {
    char buf[PATH_MAX];
    if (::realpath(target.c_str(), buf)) {
      resolved = buf;
    } else if (errno == ENOENT) {
      resolved = target;
    } else {
      return make_error("cannot resolve " + target + ": " + errno_text(errno));
    }
  }
  const std::uint64_t counter = g_temp_counter.fetch_add(1);
  std::string temp_path = save_temp_path(resolved, static_cast<std::uint64_t>(::getpid()), counter);

  // Private while the contents are written; the target's mode comes at the end.
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return make_error("cannot create a temporary file next to " + resolved + ": " + errno_text(errno));
  }
  SaveTempFile tmp(std::move(temp_path), resolved);
  auto fail_write = [&](const std::string& why) -> Result<SaveTempFile> {
    ::close(fd);
    tmp.discard();
    return make_error("writing the temporary file failed: " + why);
  };

  {
    TempWriter w(fd);
    Result<void> r = w.copy_range(old.fd, old.data, 0, start);
    if (r) r = w.put(reinterpret_cast<const std::uint8_t*>(new_bytes.data()), new_bytes.size(), false);
    if (r) r = w.copy_range(old.fd, old.data, end, old.len - end);
    if (r) r = w.flush();
    if (!r) return fail_write(r.error());
  }
  if (::fsync(fd) != 0) return fail_write(errno_text(errno));

  std::optional<FileAttributes> attrs;
  if (auto md = read_file_metadata(resolved)) {
    attrs = md->attributes;
  } else if (fallback) {
    attrs = fallback;
  } else {
    attrs = FileAttributes{default_new_file_mode(), ::geteuid(), ::getegid()};
  }
  if (attrs) {
    // Owner first: changing it may clear set-id bits that the mode then restores.
    if (attrs->uid != ::geteuid() || attrs->gid != ::getegid()) {
      if (::fchown(fd, attrs->uid, attrs->gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), attrs->gid);
    }
    if (::fchmod(fd, attrs->mode) != 0) {
      const int e = errno;
      ::close(fd);
      tmp.discard();
      return make_error("cannot copy file permissions: " + errno_text(e));
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) tmp.written = identity_of(st);
  if (::close(fd) != 0) {
    const int e = errno;
    tmp.discard();
    return make_error("writing the temporary file failed: " + errno_text(e));
  }
  return tmp;
}

Result<void> replace_with_temp_file(SaveTempFile& t) {
  t.persisted_ = true;
  auto fail = [&](int e) -> Result<void> {
    ::unlink(t.temp_path_.c_str());
    t.live_ = false;
    return make_error("cannot replace " + t.target_ + ": " + errno_text(e));
  };
  // rename() would silently replace a file that its owner marked read-only
  // (or that we may not write): refuse it as the owner meant.
  struct stat st {};
  if (::stat(t.target_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (::faccessat(AT_FDCWD, t.target_.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
    if ((st.st_mode & S_IWUSR) == 0) return fail(EACCES);
  }
  if (::rename(t.temp_path_.c_str(), t.target_.c_str()) != 0) return fail(errno);
  t.live_ = false;
  fsync_folder_of(t.target_);
  return {};
}

bool stamp_matches(const std::string& path, const std::string& stamp) {
  int err = 0;
  auto md = read_file_metadata(path, &err);
  if (!md) return err == ENOENT || err == ENOTDIR;
  return file_stamp(md->identity.size, md->identity.modified) == stamp;
}

bool registry_contains_path(const DocumentMap& map, const std::string& path) {
  return map.find(path) != map.end();
}

std::vector<TakenDocument> take_out_same_file_documents(DocumentMap& map, const std::string& path) {
  std::vector<std::string> keys = next_same_file_document(map, path);
  if (registry_contains_path(map, path)) keys.push_back(path);
  std::vector<TakenDocument> taken;
  for (auto& [key, shared] : next_removed_document(map, std::move(keys))) {
    TakenDocument t;
    t.key = std::move(key);
    if (shared.file) t.mapped = FileIdentity{shared.file->size, shared.file->modified};
    t.shared = std::move(shared);
    taken.push_back(std::move(t));
  }
  for (const auto& t : taken) cancel_indexer(t.shared);
  return taken;
}

bool wait_for_document_release(const std::vector<TakenDocument>& taken, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t i = 0;
  while (i < taken.size()) {
    const auto& f = taken[i].shared.file;
    long ours = 0;
    for (const auto& t : taken)
      if (t.shared.file == f) ++ours;
    if (!f || f.use_count() <= ours) {
      ++i;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    i = 0;
  }
  return true;
}

std::vector<IndexerStart> restore_documents_after_timeout(DocumentMap& map, std::vector<TakenDocument>& taken) {
  std::vector<IndexerStart> starts;
  for (auto& t : taken) {
    std::optional<IndexState> state;
    if (auto snap = snapshot_complete_index(*t.shared.index)) {
      IndexState s;
      s.line_starts = std::move(snap->index);
      s.complete = true;
      state = std::move(s);
    } else if (t.shared.file) {
      state = initial_index_of(*t.shared.file, t.shared.encoding_kind);
    }
    if (!state) continue;  // the mapping vanished: the key is left out
    const bool complete = state->complete;
    SharedIndex fresh = make_shared_index(t.shared.file, std::move(*state), t.shared.encoding_kind);
    map[t.key] = fresh;
    if (!complete) starts.emplace_back(t.key, std::move(fresh));
  }
  return starts;
}

std::vector<IndexerStart> restore_documents_by_reopen(DocumentMap& map, std::vector<TakenDocument>& taken) {
  std::vector<IndexerStart> starts;
  for (auto& t : taken) {
    auto snap = snapshot_complete_index(*t.shared.index);
    // The old index belongs to the file as it was mapped: reuse it only while
    // the file still has that size and last-write time.
    if (snap) snap->made_for = t.mapped;
    auto re = reopen_document(t.key, t.shared.encoding_kind, std::move(snap));
    if (!re) continue;
    map[t.key] = re->shared;
    if (re->needs_indexer) starts.emplace_back(t.key, re->shared);
  }
  return starts;
}

std::optional<IndexSnapshot> snapshot_complete_index(IndexCell& index) {
  std::lock_guard<std::mutex> g(index.mutex);
  if (!index.state.complete) return std::nullopt;
  IndexSnapshot s;
  s.index = std::move(copy_index(index.state.line_starts, true).line_starts);
  return s;
}

Result<ReopenedDocument> reopen_document(const std::string& path, EncodingKind kind,
                                         std::optional<IndexSnapshot> snapshot) {
  auto mapped = open_mapped_file(path);
  if (!mapped) return std::move(mapped).take_error();
  std::shared_ptr<const MappedFile> file = std::move(mapped.value());
  const FileIdentity now{file->size, file->modified};
  ReopenedDocument out;
  if (snapshot && snapshot->index.scanned_to == file->len() &&
      (!snapshot->made_for || *snapshot->made_for == now)) {
    IndexState s;
    s.line_starts = std::move(snapshot->index);
    s.complete = true;
    out.shared = make_shared_index(std::move(file), std::move(s), kind);
    out.needs_indexer = false;
    return out;
  }
  auto state = initial_index_of(*file, kind);
  if (!state) return make_error(kMappedFileTruncated);
  out.needs_indexer = !state->complete;
  out.shared = make_shared_index(std::move(file), std::move(*state), kind);
  return out;
}

}  // namespace zv
