#pragma once
// Every document's parse state, by document key (the page's path or tab id,
// compared byte for byte). The map's lock is held only to find, add or remove
// an entry; each entry has its own lock for the parse itself, so a long parse
// of one document never holds up another.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "syntax/engine.hpp"

namespace zv {

class SyntaxRegistry {
 public:
  // One key's slot: the state (none until the first parse) under its lock.
  struct Slot {
    std::mutex mutex;
    std::optional<DocumentSyntax> doc;
  };

  // The key's slot, made empty when there is none.
  std::shared_ptr<Slot> slot(const std::string& key);
  // The key's slot, or nullptr.
  std::shared_ptr<Slot> find(const std::string& key);
  // Drops the key's state; an absent key is no error.
  void forget(const std::string& key);
  std::size_t size();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace zv
