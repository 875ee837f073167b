/*
 * Turns 32-bit pixels into an RGB PNG held in a string. Rows are converted one at a time into a
 * three-byte buffer, and libpng passes its compressed output to append_png, which adds it to the
 * result.
 */
#include "platform/png_encode.hpp"

#include <png.h>

#include <cstdint>
#include <vector>

namespace zv::platform {
namespace {

void append_png(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

Result<std::string> encode_opaque_png(const unsigned char* pixels, int width, int height, std::size_t stride) {
  if (!pixels || width <= 0 || height <= 0) return make_error("reading the image failed: the snapshot is empty");
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Either create call can fail; png_destroy_write_struct accepts a null png, so one branch serves
  // both.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return make_error("reading the image failed: out of memory");
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  // libpng errors land here by a long jump, which runs no destructors, so the row buffer is built
  // before this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return make_error("reading the image failed: the PNG encoder stopped");
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // A starting guess only: 1000 x 800 reserves 200,000 bytes against 2,400,000 raw, and the string
  // grows if needed.
  out.reserve(static_cast<std::size_t>(width) * height / 4);
  for (int y = 0; y < height; ++y) {
    // Premultiplied, but opaque: the colour channels stand as they are.
    const auto* src = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    png_byte* dst = row.data();
    for (int x = 0; x < width; ++x) {
      // For example, 0xFF336699 yields the bytes 33 66 99.
      const std::uint32_t v = src[x];
      *dst++ = static_cast<png_byte>(v >> 16);
      *dst++ = static_cast<png_byte>(v >> 8);
      *dst++ = static_cast<png_byte>(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace zv::platform
