#pragma once
// The texts of the page transport: reply texts, byte bodies and the label
// script, kept apart from GTK so they can be tested.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::wire {

// Reply texts the page's bindings decode: "o" + JSON (resolve) or "e" + JSON (reject).
std::string ok(std::string_view json_text);
std::string err(std::string_view json_text);
// A message as a JSON string value.
std::string json_string(std::string_view text);

// Raw byte bodies cross the script-message bridge as standard Base64 text
// (with padding): WebKitGTK hands a posted Uint8Array to the back end as a
// plain object of numbered members and an ArrayBuffer as an empty object.
// nullopt for text that is not Base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The script that tells a page its window label before any of its own code runs.
std::string label_script(std::string_view label);

}  // namespace zv::wire
