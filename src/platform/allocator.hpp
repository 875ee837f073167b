#pragma once
// How the C allocator gives memory back.

namespace zv::platform {

// Fixes the allocator's thresholds for the whole process; call first thing in
// main. Blocks of 256 KiB and more (index chunks, text windows, replies) get
// pages of their own that go back when freed, and the free top of a heap is
// returned past 256 KiB. Left alone, the allocator raises both thresholds
// to the size of each larger such block freed (up to 32 and 64 MiB), and
// from then on keeps what threads freed: 6 MB after indexing a 4 GB file.
void settle_allocator();

}  // namespace zv::platform
