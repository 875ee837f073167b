/*
 * Turns document text and edits into highlight tokens and writes them as JSON text. The registry
 * gives a slot per path, holding a mutex and the parsed document; a full pass fills it, and an
 * edit reuses its tree or falls back to a full parse. run_keyed queues tasks per key on the shared
 * pool, so one key's tasks stay in order while other keys go ahead.
 */
#include "commands/syntax_commands.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "langdetect/langdetect.hpp"
#include "util/json_read.hpp"
#include "util/task_pool.hpp"

namespace zv {

Result<SyntaxEdit> read_syntax_edit(const Json& v) {
  auto fields = RecordFields::read(v, "struct SyntaxEdit",
                                   {"startByte", "oldEndByte", "newEndByte", "startRow", "startCol", "oldEndRow",
                                    "oldEndCol", "newEndRow", "newEndCol"});
  if (!fields) return std::move(fields).take_error();
  // Filled in the order of the names above, which the positional return below relies on.
  std::uint64_t values[9];
  for (std::size_t i = 0; i < 9; ++i) {
    auto field = fields->required(i);
    if (!field) return std::move(field).take_error();
    auto n = read_json_u64(**field);
    if (!n) return std::move(n).take_error();
    values[i] = *n;
  }
  return SyntaxEdit{values[0], values[1], values[2], values[3], values[4],
                    values[5], values[6], values[7], values[8]};
}

std::string_view head_sample(std::string_view text) {
  constexpr std::size_t kHead = 4096;
  if (text.size() <= kHead) return text;
  // If a three-byte character occupies bytes 4094 to 4096, byte 4096 is a continuation byte, so
  // the cut backs up to 4094 and the whole character is left out.
  std::size_t cut = kHead;
  // Back over continuation bytes to the start of the character that byte 4096 is in.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

HighlightResult compute_highlights(SyntaxRegistry& registry, const std::string& path, std::string text,
                                   std::optional<std::uint64_t> start_byte, std::optional<std::uint64_t> end_byte,
                                   const std::optional<std::string>& language_override) {
  std::string name;
  if (language_override) {
    name = *language_override;
  } else {
    auto file_name = last_path_component(path).value_or(std::string_view());
    name = guess_language(file_name, head_sample(text)).language;
  }
  auto language = syntax_language_from_name(name);
  // An unknown language gives the default result, unsupported and without tokens, before any slot
  // is asked for.
  if (!language) return {};

  HighlightResult out;
  // Taken before text is moved into the parser, after which its size can't be relied on.
  std::uint64_t length = text.size();
  {
    auto slot = registry.slot(path);
    std::lock_guard lock(slot->mutex);
    // A document of another language can't be reused, so it is replaced together with its tree.
    if (!slot->doc || slot->doc->language() != *language) slot->doc.emplace(new_document_syntax(*language));
    out.tokens = parse_full(*slot->doc, std::move(text));
  }
  const std::uint64_t s = start_byte.value_or(0);
  const std::uint64_t e = end_byte.value_or(length);
  if (start_byte || end_byte) {
    // The whole text was parsed; the range only filters the reply, keeping tokens that overlap it.
    // For 10 to 20, a token 5 to 11 stays, while 5 to 10 and 20 to 25 go.
    std::erase_if(out.tokens, [&](const HighlightToken& t) { return !(t.start_byte < e && t.end_byte > s); });
  }
  out.supported = true;
  out.language = language;
  return out;
}

Result<HighlightResult> apply_syntax_edit_work(SyntaxRegistry& registry, const std::string& path,
                                               std::string new_source, const SyntaxEdit& edit) {
  const std::uint64_t length = new_source.size();
  if (auto slot = registry.find(path)) {
    std::lock_guard lock(slot->mutex);
    if (slot->doc && slot->doc->has_tree()) {
      // Checked before the new text is moved away: the edit has to fit both the text the tree was
      // built from and the new one.
      if (auto checked = check_syntax_edit(edit, slot->doc->parsed_text(), new_source); !checked) {
        // The tree no longer matches what the page holds: start again from its next text.
        slot->doc->drop_tree();
        return std::move(checked).take_error();
      }
      auto inc = parse_edit(*slot->doc, edit, std::move(new_source));
      HighlightResult out;
      out.supported = true;
      out.tokens = std::move(inc.tokens);
      out.changed_range = inc.changed;
      return out;
    }
    // The document is known but has no tree, as after a refused edit: parse in full in its
    // language and report the whole text as changed.
    if (slot->doc) {
      HighlightResult out;
      out.supported = true;
      out.tokens = parse_full(*slot->doc, std::move(new_source));
      out.changed_range = ByteRange{0, length};
      return out;
    }
  }
  // Reached with no slot or an empty one. The lock above is released by now, which matters because
  // compute_highlights locks the slot's mutex itself.
  auto out = compute_highlights(registry, path, std::move(new_source), std::nullopt, std::nullopt, std::nullopt);
  if (out.supported) out.changed_range = ByteRange{0, length};
  return out;
}

void forget_syntax_state_work(SyntaxRegistry& registry, const std::string& path) { registry.forget(path); }

namespace {

void append_u64(std::string& out, std::uint64_t v) {
  // Digits are written backwards from the buffer's end: 305 stores 5, then 0, then 3. The largest
  // 64-bit value has 20 digits, so 24 bytes suffice, and the do loop makes zero come out as 0.
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

void append_range(std::string& out, const ByteRange& r) {
  out += "{\"startByte\":";
  append_u64(out, r.start_byte);
  out += ",\"endByte\":";
  append_u64(out, r.end_byte);
  out += '}';
}

}  // namespace

// Written by hand: a window's reply holds tens of thousands of tokens, and the
// names are plain ASCII from the compiled-in queries.
std::string send_highlight_reply(const HighlightResult& r) {
  std::string out;
  out.reserve(64 + r.tokens.size() * 56);
  out += r.supported ? "{\"supported\":true,\"language\":" : "{\"supported\":false,\"language\":";
  if (r.language) {
    out += '"';
    out += write_syntax_language(*r.language);
    out += '"';
  } else {
    out += "null";
  }
  out += ",\"tokens\":[";
  bool first = true;
  for (const auto& t : r.tokens) {
    out += first ? "{\"startByte\":" : ",{\"startByte\":";
    first = false;
    append_u64(out, t.start_byte);
    out += ",\"endByte\":";
    append_u64(out, t.end_byte);
    out += ",\"capture\":";
    out += '"';
    for (char c : t.capture) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"}";
  }
  out += "],\"changedRange\":";
  if (r.changed_range) append_range(out, *r.changed_range);
  else out += "null";
  out += '}';
  return out;
}

// ---- One at a time per key ----

namespace {

class KeyedRunner {
 public:
  void post(const std::string& key, std::function<void()> task) {
    std::lock_guard lock(mu_);
    auto& q = queues_[key];
    q.push_back(std::move(task));
    // A size of one means the key was idle. Otherwise an earlier task is running or waiting in the
    // pool, and its end starts the next.
    if (q.size() == 1) start(key);
  }

 private:
  // Called with mu_ held, when the key's front task is ready to run.
  void start(const std::string& key) {
    async_pool().post([this, key] {
      std::function<void()> task;
      {
        std::lock_guard lock(mu_);
        // The emptied entry stays at the front while the task runs, so post sees a busy queue and
        // does not start a second task for the key. The lock is released first, so posting never
        // waits for a task.
        task = std::move(queues_[key].front());
      }
      try {
        task();
      } catch (...) {
        // A row answers its own call; what escapes must not stop the key's queue.
      }
      std::lock_guard lock(mu_);
      auto it = queues_.find(key);
      it->second.pop_front();
      // Dropping an idle key keeps the map from growing with each document; a later post makes a
      // new queue.
      if (it->second.empty()) queues_.erase(it);
      else start(key);
    });
  }

  std::mutex mu_;
  std::unordered_map<std::string, std::deque<std::function<void()>>> queues_;
};

KeyedRunner& keyed_runner() {
  static auto* runner = new KeyedRunner();  // lives until exit, like the pool
  return *runner;
}

}  // namespace

void run_keyed(const std::string& key, std::function<void()> task) { keyed_runner().post(key, std::move(task)); }

}  // namespace zv
