#pragma once
// The detect_language command: the language of a path from its file name.
#include <optional>
#include <string>
#include <string_view>

#include "langdetect/langdetect.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// {"language", "confidence", "candidates": [{"language", "confidence"}]},
// scores as the shortest decimals of their 32-bit floats.
Json language_detection_json(const LanguageDetection& detection);

// Synchronous. An override (even an empty one) is the answer at 1.0; otherwise
// the path's last component is guessed without a text sample.
Result<Json> detect_language_work(std::string_view path, const std::optional<std::string>& override_language);

}  // namespace zv
