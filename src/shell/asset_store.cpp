/*
 * Finds the files compiled into the executable, expands them and names content types. A request
 * path loses its query, find locates the record by binary search, and decompress expands that
 * record's slice of the blob. get does this on every call, while shared first looks through the
 * list behind kept_ under its mutex and adds what it had to decompress. The remaining functions
 * work on names, bytes or HTML text alone.
 */
#include "shell/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace zv {
namespace {

// The extension in lower case: "/a/X.PNG" gives "png". A dot before the last slash belongs to a
// folder, so "/a.b/file" gives "", as does a name ending in a dot.
std::string lower_ext(std::string_view name) {
  auto slash = name.rfind('/');
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string e(name.substr(dot + 1));
  // std::tolower is undefined for negative values, hence the cast to unsigned char first.
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

struct TypeRow {
  const char* ext;
  const char* type;
};

constexpr TypeRow kImageTypes[] = {
    {"png", "image/png"},   {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
    {"webp", "image/webp"}, {"avif", "image/avif"},     {"bmp", "image/bmp"},   {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"}, {"apng", "image/apng"},
};

constexpr TypeRow kPageTypes[] = {
    {"html", "text/html"},        {"htm", "text/html"},       {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"css", "text/css"},        {"json", "application/json"},
    {"map", "application/json"}, {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"woff2", "font/woff2"},      {"woff", "font/woff"},      {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"xml", "application/xml"},
};

}  // namespace

std::string_view strip_query(std::string_view p) {
  auto cut = p.find_first_of("?#");
  return cut == std::string_view::npos ? p : p.substr(0, cut);
}

std::string image_type_for(std::string_view name) {
  std::string e = lower_ext(name);
  for (const auto& r : kImageTypes)
    if (e == r.ext) return r.type;
  return {};
}

// A known extension wins over the content; the leading bytes are looked at only when neither table
// has the extension.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> b) {
  std::string e = lower_ext(key);
  for (const auto& r : kPageTypes)
    if (e == r.ext) return r.type;
  if (auto img = image_type_for(key); !img.empty()) return img;
  auto starts = [&](std::string_view magic) {
    // The size test comes first so that memcmp never reads past a short file.
    return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF8")) return "image/gif";
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  if (starts("<!doctype html") || starts("<!DOCTYPE html")) return "text/html";
  return "application/octet-stream";
}

const AssetRecord* EmbeddedAssetStore::find(std::string_view key) const {
  const AssetRecord* first = table_.records;
  const AssetRecord* last = table_.records + table_.count;
  auto it = std::lower_bound(first, last, key,
                             [](const AssetRecord& r, std::string_view k) { return std::string_view(r.key) < k; });
  // lower_bound gives the first key not below the wanted one, which may be another: "/b" among
  // "/a" and "/c" lands on "/c". Hence the equality test.
  return (it != last && std::string_view(it->key) == key) ? it : nullptr;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetStore::decompress(const AssetRecord& r) const {
  std::vector<std::uint8_t> out(r.raw_size);
  std::size_t out_size = out.size();
  auto res = BrotliDecoderDecompress(r.size, table_.blob + r.offset, &out_size, out.data());
  // out_size goes in as the capacity and comes back as the bytes written. A stream too long for
  // raw_size fails in the decoder; a shorter one is caught by the comparison.
  if (res != BROTLI_DECODER_RESULT_SUCCESS || out_size != r.raw_size) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetStore::get(std::string_view request_path) const {
  const AssetRecord* r = find(strip_query(request_path));
  if (!r) return std::nullopt;
  return decompress(*r);
}

SharedBytes EmbeddedAssetStore::shared(std::string_view request_path) const {
  const AssetRecord* r = find(strip_query(request_path));
  if (!r) return nullptr;
  // Held during decompression too, so two threads asking for the same file expand it once. A
  // failure is not kept, and the next call tries again.
  std::lock_guard lk(kept_->mu);
  for (const auto& [rec, bytes] : kept_->files)
    if (rec == r) return bytes;
  auto bytes = decompress(*r);
  if (!bytes) return nullptr;
  auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  kept_->files.emplace_back(r, kept);
  return kept;
}

// A plain text search, not an HTML parse: only double-quoted values are found, and a file named
// twice is listed twice. In src="/assets/a.js" found at 0, the value runs from 5 up to the quote
// at 17.
std::vector<std::string> page_file_references(std::string_view html) {
  std::vector<std::string> out;
  for (std::string_view attr : {"src=\"", "href=\""}) {
    for (std::size_t at = html.find(attr); at != std::string_view::npos; at = html.find(attr, at + 1)) {
      auto start = at + attr.size();
      auto end = html.find('"', start);
      if (end == std::string_view::npos) break;
      std::string_view value = html.substr(start, end - start);
      if (value.starts_with("/assets/")) out.emplace_back(value);
    }
  }
  return out;
}

}  // namespace zv
