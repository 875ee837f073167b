#pragma once
// The page's files compiled into the executable: each key ("/index.html",
// "/assets/…") maps to one brotli stream. Lookup is exact on the path (query
// and fragment ignored) and decompresses into a fresh buffer; nothing cached.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct AssetRecord {
  const char* key;
  std::uint32_t offset;    // into the blob
  std::uint32_t size;      // compressed bytes
  std::uint32_t raw_size;  // bytes of the file
};

// Records sorted by key (bytewise), over one blob.
struct AssetTable {
  const AssetRecord* records = nullptr;
  std::size_t count = 0;
  const unsigned char* blob = nullptr;
};

// The page built into this executable (generated at build time; library zv_assets).
AssetTable compiled_asset_table();

class EmbeddedAssetStore {
 public:
  EmbeddedAssetStore() = default;
  explicit EmbeddedAssetStore(AssetTable table) : table_(table) {}

  // The file's bytes for a request path such as "/index.html?restoreWindow=2";
  // nullopt when no key matches exactly or the stream is damaged.
  std::optional<std::vector<std::uint8_t>> get(std::string_view request_path) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return table_.count; }

 private:
  const AssetRecord* find(std::string_view key) const;
  AssetTable table_;
};

// The path part of a request: everything before the first "?" or "#".
std::string_view strip_query(std::string_view request_path);
// Content type by extension, else by the first bytes, else octet-stream.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);
// The image content type of a file name's extension, or "" for anything that
// is not an image type the page may show.
std::string image_type_for(std::string_view name);

}  // namespace zv
