/*
 * Builds the detection reply, either from a caller's override or from a guess on the file name,
 * through one writer so that both have the same shape.
 */
#include "commands/lang_commands.hpp"

namespace zv {

Json language_detection_json(const LanguageDetection& detection) {
  Json candidates = Json::array();
  for (const auto& c : detection.candidates)
    candidates.push_back(Json{{"language", c.language}, {"confidence", json_f32(c.confidence)}});
  return Json{{"language", detection.language},
              {"confidence", json_f32(detection.confidence)},
              {"candidates", std::move(candidates)}};
}

Result<Json> detect_language_work(std::string_view path, const std::optional<std::string>& override_language) {
  if (override_language) {
    // An override also fills the candidate list, as its single entry.
    LanguageDetection d;
    d.language = *override_language;
    d.confidence = 1.0f;
    d.candidates.push_back({*override_language, 1.0f});
    return language_detection_json(d);
  }
  // A path with no last component is passed whole to the guesser.
  auto name = last_path_component(path).value_or(path);
  return language_detection_json(guess_language(name));
}

}  // namespace zv
