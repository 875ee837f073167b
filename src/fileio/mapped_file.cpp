#include "fileio/mapped_file.hpp"

#include <climits>

namespace zv {

FileTime file_time_from_unix(std::int64_t sec, std::int64_t nsec) {
  // Exact in 128-bit: seconds may be far before 1970.
  const __int128 ticks = static_cast<__int128>(kFileTimeUnixEpoch) +
                         static_cast<__int128>(sec) * 10000000 + nsec / 100;
  if (ticks < 0) return 0;
  if (ticks > static_cast<__int128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<FileTime>(ticks);
}

Result<std::shared_ptr<const MappedFile>> open_mapped_file(const std::string& path) {
  // Non-blocking: opening a FIFO that has no writer must not hang the caller
  // (the main thread for open_file); it has no effect on regular files.
  auto f = platform::File::open_read(path);
  if (!f) return std::move(f).take_error();
  auto info = f->info();
  if (!info) return std::move(info).take_error();
  if (info->kind == platform::FileKind::Directory) return platform::os_error(platform::is_a_directory_code());
  auto mf = std::make_shared<MappedFile>();
  mf->size = info->size;
  mf->modified = file_time_from_unix(info->modified_sec, info->modified_nsec);
  // Only a regular file has bytes to map; a pipe, device or socket reads as
  // empty rather than as whatever it would stream (or block on).
  if (info->kind != platform::FileKind::Regular) return std::shared_ptr<const MappedFile>(std::move(mf));
  auto region = platform::MappedRegion::map_read(*f, info->size);
  if (!region) return std::move(region).take_error();
  mf->region_ = std::move(region.value());
  // The mapping stays valid without the descriptor, which closes here.
  return std::shared_ptr<const MappedFile>(std::move(mf));
}

}  // namespace zv
