#pragma once
// Giving back the pages of a read-only file mapping that a scan only read:
// the process lets go of them, the page cache keeps them, and a later read
// faults them in again.
#include <cstdint>

namespace zv::platform {

// Releases the whole pages touching [from, to) of the mapping of map_len
// bytes at base (page aligned), widened to what one read fault may have
// mapped with them: the 2 MiB around them in the file and the 64 KiB window
// of the address space, within the mapping. Harmless for pages still in use:
// their next read maps them again.
void release_mapped_pages(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from,
                          std::uint64_t to);

// Maps the pages touching [from, to) ahead of a reader, so that a scan on
// another thread does not stop at every page; false when the system cannot
// (the reader then faults them in itself).
bool populate_mapped_pages(const std::uint8_t* base, std::uint64_t map_len, std::uint64_t from,
                           std::uint64_t to);

}  // namespace zv::platform
