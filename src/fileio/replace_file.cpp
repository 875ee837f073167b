#include "fileio/replace_file.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fileio/document.hpp"
#include "platform/mapped_guard.hpp"

namespace zv {

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

FileIdentity identity_of(const platform::FileInfo& i) {
  return FileIdentity{i.size, file_time_from_unix(i.modified_sec, i.modified_nsec)};
}

FileAttributes attributes_of(const platform::FileInfo& i) { return FileAttributes{i.mode, i.uid, i.gid}; }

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
  explicit TempWriter(const platform::File& out) : out_(out), buf_(new std::uint8_t[kWriteBuffer]) {}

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

  // old[off, off + n): copied in the kernel from `in` when it can be, the rest
  // through put() from the mapping.
  Result<void> copy_range(const platform::File* in, const std::uint8_t* mapped, std::uint64_t off,
                          std::uint64_t n) {
    if (n == 0) return {};
    if (in && kernel_copy_) {
      auto f = flush();
      if (!f) return f;
      std::uint64_t in_off = off;
      std::uint64_t left = n;
      while (left > 0) {
        auto got = platform::copy_range(*in, &in_off, out_, left);
        if (got && *got > 0) {
          left -= *got;
          continue;
        }
        if (got) return make_error(kMappedFileTruncated);  // the source shrank
        Error e = std::move(got).take_error();
        if (platform::copy_range_unsupported(e)) {
          // Not offered between these files: copy the rest ourselves.
          kernel_copy_ = false;
          break;
        }
        return e;
      }
      if (left == 0) return {};
      off += n - left;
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
    auto r = out_.write_all(p, n);
    // A mapped page that vanished under the kernel's copy.
    if (!r && r.error_code() == platform::bad_address_code()) return make_error(kMappedFileTruncated);
    return r;
  }

  const platform::File& out_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t used_ = 0;
  bool kernel_copy_ = true;
};

void fsync_folder_of(const std::string& path) {
  const auto [name, folder] = split_target(path);
  (void)platform::fsync_dir(folder);  // the rename is done; a failure here cannot be undone
}

}  // namespace

std::string stamp_of(const FileIdentity& id) { return file_stamp(id.size, id.modified); }

Result<FileMetadata> read_file_metadata(const std::string& path) {
  auto info = platform::stat_path_info(path);
  if (!info) return std::move(info).take_error();
  return FileMetadata{identity_of(*info), attributes_of(*info)};
}

namespace {

// The longest file name most file systems accept, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// FNV-1a: a short, stable stand-in for the part of a long name that is cut.
std::string name_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  static const char* const kHex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 15];
  return out;
}

// The name part of a temporary name: the name itself when the whole temporary
// name fits, else its longest prefix that fits (whole characters) and a hash
// of the full name, so that long names still save.
std::string temp_name_part(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  const std::string hash = "~" + name_hash(name);
  std::size_t keep = room > hash.size() ? room - hash.size() : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + hash;
}

}  // namespace

std::string save_temp_path(const std::string& resolved_target, std::uint64_t pid, std::uint64_t counter) {
  const auto [name, folder] = split_target(resolved_target);
  std::string f = folder;
  if (f.back() != '/') f += '/';
  const std::string suffix = ".zorvane-save-" + std::to_string(pid) + "-" + std::to_string(counter) + ".tmp";
  const std::size_t room = kMaxNameBytes - 1 - suffix.size();
  return f + "." + temp_name_part(lossy_text(name), room) + suffix;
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
  if (live_ && !persisted_) (void)platform::remove_file(temp_path_);
  live_ = false;
}

namespace {

Error cannot_resolve(const std::string& target, const Error& e) {
  return make_error("cannot resolve " + target + ": " + e.message, e.code);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A link whose target does not exist yet is written through like a live one:
// the file it names is created (when its folder exists) and the link stays.
Result<std::string> resolve_dangling_link(const std::string& link) {
  constexpr int kMaxHops = 40;
  std::string p = link;
  for (int hop = 0;; ++hop) {
    auto info = platform::lstat_path_info(p);
    if (!info) {
      if (info.error_code() != platform::no_such_entry_code()) return cannot_resolve(link, std::move(info).take_error());
      break;  // the end of the chain: the file to create
    }
    if (info->kind != platform::FileKind::Symlink) {
      // Appeared meanwhile: resolve it as an existing file.
      auto real = platform::real_path(p);
      if (!real) return cannot_resolve(link, std::move(real).take_error());
      return std::move(real.value());
    }
    if (hop == kMaxHops) return cannot_resolve(link, platform::os_error(platform::too_many_links_code()));
    auto next = platform::read_link(p);
    if (!next) return cannot_resolve(link, std::move(next).take_error());
    p = !next->empty() && next->front() == '/' ? *next : folder_of(p) + "/" + *next;
  }
  auto folder = platform::real_path(folder_of(p));
  if (!folder) return cannot_resolve(link, std::move(folder).take_error());
  const std::string name = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
  return (*folder == "/" ? std::string() : *folder) + "/" + name;
}

// The target with links resolved; a target that does not exist yet as given.
Result<std::string> resolve_target(const std::string& target) {
  auto real = platform::real_path(target);
  if (real) return std::move(real.value());
  if (real.error_code() != platform::no_such_entry_code()) return cannot_resolve(target, std::move(real).take_error());
  auto link = platform::lstat_path_info(target);
  if (link && link->kind == platform::FileKind::Symlink) return resolve_dangling_link(target);
  return target;
}

// Only a regular file is replaced by a save: renaming over a pipe, a device or
// a socket would silently turn it into a plain file. Folders fail at the rename.
Result<void> check_replaceable(const std::string& resolved) {
  auto info = platform::stat_path_info(resolved);
  if (!info) return {};  // a new file
  if (info->kind == platform::FileKind::Regular || info->kind == platform::FileKind::Directory) return {};
  return make_error("Cannot save: " + resolved +
                    " is not a regular file (it is a device, a pipe or a socket). Nothing was written.");
}

// The attributes the new file takes: the target's, else the fallback's, else
// a new file's defaults.
FileAttributes attributes_for(const std::string& resolved, const std::optional<FileAttributes>& fallback) {
  if (auto md = read_file_metadata(resolved)) return md->attributes;
  if (fallback) return *fallback;
  return FileAttributes{platform::default_new_file_mode(), platform::effective_uid(), platform::effective_gid()};
}

Result<void> write_spliced(const platform::File& out, const OldBytes& old, std::uint64_t start, std::uint64_t end,
                           std::string_view new_bytes) {
  TempWriter w(out);
  Result<void> r = w.copy_range(old.file, old.data, 0, start);
  if (r) r = w.put(reinterpret_cast<const std::uint8_t*>(new_bytes.data()), new_bytes.size(), false);
  if (r) r = w.copy_range(old.file, old.data, end, old.len - end);
  if (r) r = w.flush();
  if (r) r = out.sync();
  return r;
}

Result<void> apply_attributes(const platform::File& out, const FileAttributes& attrs) {
  // Owner first: changing it may clear set-id bits that the mode then restores.
  if (attrs.uid != platform::effective_uid() || attrs.gid != platform::effective_gid())
    out.set_owner(attrs.uid, attrs.gid);
  auto m = out.set_mode(attrs.mode);
  if (!m) return make_error("cannot copy file permissions: " + m.error(), m.error_code());
  return {};
}

}  // namespace

Result<SaveTempFile> write_save_temp_file(const OldBytes& old, std::uint64_t start, std::uint64_t end,
                                          std::string_view new_bytes, const std::string& target,
                                          const std::optional<FileAttributes>& fallback) {
  if (!(start <= end && end <= old.len)) {
    std::fputs("splice range out of bounds\n", stderr);
    std::abort();
  }
  auto resolved = resolve_target(target);
  if (!resolved) return std::move(resolved).take_error();
  if (auto ok = check_replaceable(*resolved); !ok) return std::move(ok).take_error();
  const std::uint64_t counter = g_temp_counter.fetch_add(1);
  std::string temp_path = save_temp_path(*resolved, platform::process_id(), counter);

  // Private while the contents are written; the target's mode comes at the end.
  auto out = platform::File::create_new(temp_path, 0600);
  if (!out) {
    return make_error("cannot create a temporary file next to " + *resolved + ": " + out.error(),
                      out.error_code());
  }
  SaveTempFile tmp(std::move(temp_path), *resolved);
  if (auto w = write_spliced(*out, old, start, end, new_bytes); !w)
    return make_error("writing the temporary file failed: " + w.error(), w.error_code());
  if (auto a = apply_attributes(*out, attributes_for(*resolved, fallback)); !a) return std::move(a).take_error();
  auto written = out->info();
  if (!written) return make_error("writing the temporary file failed: " + written.error(), written.error_code());
  tmp.written = identity_of(*written);
  if (auto c = out->close(); !c)
    return make_error("writing the temporary file failed: " + c.error(), c.error_code());
  return tmp;
}

Result<void> replace_with_temp_file(SaveTempFile& t) {
  t.persisted_ = true;
  auto fail = [&](const Error& e) -> Result<void> {
    (void)platform::remove_file(t.temp_path_);
    t.live_ = false;
    return make_error("cannot replace " + t.target_ + ": " + e.message, e.code);
  };
  // rename() would silently replace a file that its owner marked read-only
  // (or that we may not write): refuse it as the owner meant.
  if (auto info = platform::stat_path_info(t.target_); info && info->kind != platform::FileKind::Directory) {
    if (auto w = platform::check_writable(t.target_); !w) return fail(std::move(w).take_error());
    if ((info->mode & 0200) == 0) return fail(platform::os_error(platform::access_denied_code()));
  }
  if (auto r = platform::rename_path(t.temp_path_, t.target_); !r) return fail(std::move(r).take_error());
  t.live_ = false;
  fsync_folder_of(t.target_);
  return {};
}

bool stamp_matches(const std::string& path, const std::string& stamp) {
  auto md = read_file_metadata(path);
  if (!md) return platform::is_not_found(md.error_code());
  return file_stamp(md->identity.size, md->identity.modified) == stamp;
}

}  // namespace zv
