#pragma once
// Decoding a UTF-16 search window straight from the file's bytes into a
// reused buffer: the same text as decode_bytes (U+FFFD for an unpaired
// surrogate and for an odd final byte), several times faster on mostly ASCII
// text, which is what a file of gigabytes usually holds.
#include <cstddef>
#include <cstdint>

namespace zv::search_detail {

// Bytes needed in `out` for len input bytes.
inline std::size_t utf16_decode_capacity(std::size_t len) { return (len / 2) * 3 + 3; }
// Writes UTF-8 to out (at least utf16_decode_capacity(len) bytes); returns its length.
std::size_t decode_utf16_into(const std::uint8_t* d, std::size_t len, bool big_endian, char* out);

// The vector part: converts the leading run of ASCII units, 16 at a time;
// returns the number of input bytes consumed (even). May write up to 16 bytes
// past what it converted. AVX2 only.
std::size_t utf16_ascii_blocks_avx2(const std::uint8_t* d, std::size_t len, bool big_endian, char* out);

}  // namespace zv::search_detail
