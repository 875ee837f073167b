/*
 * Hands out shared ownership of slots, so a caller still holding one keeps it alive after forget,
 * while the next slot call for that key makes a new, separate one.
 */
#include "syntax/registry.hpp"

namespace zv {

std::shared_ptr<SyntaxRegistry::Slot> SyntaxRegistry::slot(const std::string& key) {
  std::lock_guard lock(mutex_);
  // A new key gets a null pointer here, filled before the lock is released.
  auto& s = slots_[key];
  if (!s) s = std::make_shared<Slot>();
  return s;
}

std::shared_ptr<SyntaxRegistry::Slot> SyntaxRegistry::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(key);
  return it == slots_.end() ? nullptr : it->second;
}

void SyntaxRegistry::forget(const std::string& key) {
  std::shared_ptr<Slot> dropped;  // freed after the map's lock is released
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(key);
    if (it == slots_.end()) return;
    dropped = std::move(it->second);
    slots_.erase(it);
  }
}

std::size_t SyntaxRegistry::size() {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

}  // namespace zv
