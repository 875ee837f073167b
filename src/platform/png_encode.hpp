#pragma once
// PNG encoding of a picture in memory. libpng reports its errors by a long
// jump, which stays in here.
#include <cstddef>
#include <string>

#include "util/result.hpp"

namespace zv::platform {

// An opaque RGB PNG of `height` rows of `width` native-endian 0xAARRGGBB
// pixels, `stride` bytes apart (alpha is dropped: the picture is opaque).
// The fastest deflate level with the Sub filter: a page of text compresses
// nearly as well as at the default level, in a third of the time.
Result<std::string> encode_opaque_png(const unsigned char* pixels, int width, int height, std::size_t stride);

}  // namespace zv::platform
