/*
 * Turns accelerator text into modifier flags and one key-symbol name. parse_accelerator cuts the
 * text at the plus signs and tries a piece as a modifier first; what matches none goes to
 * key_symbol, which tests the patterned names (letters, digits, numpad digits, function keys)
 * before searching kNamedKeys. An empty string from key_symbol means no such key, and that refuses
 * the whole text. No state is kept between calls.
 */
#include "api/menu_items.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace zv {
namespace {

bool equals_nocase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts matter because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct NamedKey {
  std::string_view name;
  std::string_view keysym;
};

// Names match in any case, but the key symbols on the right are returned exactly as spelled, and X
// key-symbol names are case-sensitive.
constexpr std::array kNamedKeys{
    NamedKey{"Equal", "equal"},         NamedKey{"Plus", "plus"},
    NamedKey{"Minus", "minus"},         NamedKey{"Comma", "comma"},
    NamedKey{"Period", "period"},       NamedKey{"Slash", "slash"},
    NamedKey{"Backslash", "backslash"}, NamedKey{"BracketLeft", "bracketleft"},
    NamedKey{"BracketRight", "bracketright"}, NamedKey{"Semicolon", "semicolon"},
    NamedKey{"Quote", "apostrophe"},    NamedKey{"Backquote", "grave"},
    NamedKey{"Space", "space"},         NamedKey{"Tab", "Tab"},
    NamedKey{"Enter", "Return"},        NamedKey{"Escape", "Escape"},
    NamedKey{"Backspace", "BackSpace"}, NamedKey{"Delete", "Delete"},
    NamedKey{"Insert", "Insert"},       NamedKey{"Home", "Home"},
    NamedKey{"End", "End"},             NamedKey{"PageUp", "Page_Up"},
    NamedKey{"PageDown", "Page_Down"},  NamedKey{"ArrowUp", "Up"},
    NamedKey{"ArrowDown", "Down"},      NamedKey{"ArrowLeft", "Left"},
    NamedKey{"ArrowRight", "Right"},    NamedKey{"Up", "Up"},
    NamedKey{"Down", "Down"},           NamedKey{"Left", "Left"},
    NamedKey{"Right", "Right"},         NamedKey{"NumpadAdd", "KP_Add"},
    NamedKey{"NumpadSubtract", "KP_Subtract"}, NamedKey{"NumpadMultiply", "KP_Multiply"},
    NamedKey{"NumpadDivide", "KP_Divide"}, NamedKey{"NumpadDecimal", "KP_Decimal"},
    NamedKey{"NumpadEnter", "KP_Enter"}, NamedKey{"NumpadEqual", "KP_Equal"},
};

bool starts_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_nocase(s.substr(0, prefix.size()), prefix);
}

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The key-symbol name of one key piece, or "" when the piece names no key.
std::string key_symbol(std::string_view k) {
  // Letters come out in lower case, so "S" and "s" both give "s"; a capital does not imply Shift,
  // which has to be named as a modifier.
  if (k.size() == 1 && is_alpha(k[0])) return std::string(1, static_cast<char>(std::tolower(k[0])));
  if (k.size() == 1 && is_digit(k[0])) return std::string(k);
  if (k.size() == 4 && starts_nocase(k, "Key") && is_alpha(k[3]))
    return std::string(1, static_cast<char>(std::tolower(k[3])));
  if (k.size() == 6 && starts_nocase(k, "Digit") && is_digit(k[5])) return std::string(1, k[5]);
  if (k.size() == 7 && starts_nocase(k, "Numpad") && is_digit(k[6])) return "KP_" + std::string(1, k[6]);
  // "F5" and "F12" pass, while "F0" and "F05" fail on the leading zero. The digit tests also
  // ensure that stoi gets a number it can convert; "F25" gets that far and is refused by the
  // range.
  if ((k.size() == 2 || k.size() == 3) && (k[0] == 'F' || k[0] == 'f') && is_digit(k[1]) && k[1] != '0' &&
      (k.size() == 2 || is_digit(k[2]))) {
    int n = std::stoi(std::string(k.substr(1)));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return "";
  }
  for (const auto& nk : kNamedKeys)
    if (equals_nocase(k, nk.name)) return std::string(nk.keysym);
  return "";
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string_view piece = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // A piece after the key is refused, so the key must come last: "Ctrl+S" parses and "S+Ctrl"
    // does not. "Ctrl++" leaves an empty piece, so the plus key is written "Ctrl+Plus". Empty text
    // fails here too, as one empty piece.
    if (piece.empty() || have_key) return std::nullopt;
    // Modifiers only set flags, so their order and repetition make no difference.
    if (equals_nocase(piece, "CmdOrCtrl") || equals_nocase(piece, "CommandOrControl") ||
        equals_nocase(piece, "Control") || equals_nocase(piece, "Ctrl")) {
      acc.ctrl = true;
    } else if (equals_nocase(piece, "Alt") || equals_nocase(piece, "Option")) {
      acc.alt = true;
    } else if (equals_nocase(piece, "Shift")) {
      acc.shift = true;
    } else if (equals_nocase(piece, "Super") || equals_nocase(piece, "Meta") || equals_nocase(piece, "Cmd") ||
               equals_nocase(piece, "Command")) {
      acc.super = true;
    } else {
      acc.keysym = key_symbol(piece);
      if (acc.keysym.empty()) return std::nullopt;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached without a key when the text holds only modifiers, such as "Ctrl+Shift".
  if (!have_key) return std::nullopt;
  return acc;
}

}  // namespace zv
