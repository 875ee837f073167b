#pragma once
// The page's files compiled into the executable: each key ("/index.html",
// "/assets/…") maps to one brotli stream. Lookup is exact on the path (query
// and fragment ignored). get decompresses into a fresh buffer; shared
// decompresses each file once and keeps it (copies of a store share what
// they keep), so that serving is no copy and a new window's page costs no
// decompression; what is kept is at most the page (about 3 MB).
#include <cstdint>
#include <memory>
#include <mutex>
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

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class EmbeddedAssetStore {
 public:
  EmbeddedAssetStore() : kept_(std::make_shared<Kept>()) {}
  explicit EmbeddedAssetStore(AssetTable table) : table_(table), kept_(std::make_shared<Kept>()) {}

  // The file's bytes for a request path such as "/index.html?restoreWindow=2";
  // nullopt when no key matches exactly or the stream is damaged.
  std::optional<std::vector<std::uint8_t>> get(std::string_view request_path) const;
  // The same bytes, decompressed once and kept; null where get gives nullopt.
  // Any thread.
  SharedBytes shared(std::string_view request_path) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return table_.count; }

 private:
  struct Kept {
    std::mutex mu;
    std::vector<std::pair<const AssetRecord*, SharedBytes>> files;
  };
  const AssetRecord* find(std::string_view key) const;
  std::optional<std::vector<std::uint8_t>> decompress(const AssetRecord& r) const;
  AssetTable table_;
  std::shared_ptr<Kept> kept_;
};

// The path part of a request: everything before the first "?" or "#".
std::string_view strip_query(std::string_view request_path);
// The page's own files its HTML names ("/assets/…" in src attributes, then
// in href attributes): what its first paint fetches.
std::vector<std::string> page_file_references(std::string_view html);
// Content type by extension, else by the first bytes, else octet-stream.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);
// The image content type of a file name's extension, or "" for anything that
// is not an image type the page may show.
std::string image_type_for(std::string_view name);

}  // namespace zv
