#pragma once
// Semantic versions and their precedence: numeric core, pre-release
// identifiers (numeric below alphanumeric, numbers by value), build metadata
// ignored. Leading "v" characters are not part of the version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty: a release
  std::string build;
};

// The text without its leading "v" characters.
std::string_view strip_version_prefix(std::string_view text);

// Strict: three numbers without leading zeros, identifiers of [0-9A-Za-z-],
// numeric pre-release identifiers without leading zeros. Leading "v"s allowed.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0 or >0 by precedence.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace zv
