/*
 * Carries answers, channel messages and events from the back end to the page. Command replies and
 * channel messages may come from any thread, so both are posted to the main queue, where the web
 * view is touched; events are sent directly and need the main thread already. A ReplyCore is
 * answered once, by its handle, by a direct call or at last by its destructor. Work tied to a page
 * compares the page generation, so a reload cuts off what the old page started.
 */
#include "shell/page_transport.hpp"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "shell/main_queue.hpp"
#include "shell/shell_core.hpp"
#include "shell/wire.hpp"
#include "util/error_excerpt.hpp"

namespace zv::shell {
namespace {

// The short names are the arguments passed with the call, and must match the keys of the
// dictionary built for it. The guard turns the call into a no-op on a page without the shell
// object.
constexpr const char* kEventJs = "window.__zorvaneShell && window.__zorvaneShell.event(n, p, t)";
constexpr const char* kChannelJs = "window.__zorvaneShell && window.__zorvaneShell.channel(i, x, m)";

// Returns a floating reference, which the WebKit call it is passed to takes over; the values put
// in are absorbed the same way.
GVariant* vardict(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [k, v] : entries) g_variant_builder_add(&b, "{sv}", k, v);
  return g_variant_builder_end(&b);
}

// GVariant strings must be valid UTF-8. A stray byte such as 0xFF is replaced by U+FFFD, so the
// rest of the message still arrives.
GVariant* utf8_variant(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return g_variant_new_string(s.c_str());
  GCharPtr fixed(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
  return g_variant_new_string(fixed.get());
}

// Nothing waits for the script: with no callback, its result and any exception are dropped.
void call_page(WindowRec& rec, const char* body, GVariant* args) {
  webkit_web_view_call_async_javascript_function(rec.view.get(), body, -1, args, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

class ShellReply final : public ReplyHandle {
 public:
  explicit ShellReply(std::shared_ptr<ReplyCore> core) : core_(std::move(core)) {}
  void resolve(std::string json_text) override { core_->answer(wire::ok(json_text)); }
  void reject(std::string json_text) override { core_->answer(wire::err(json_text)); }

 private:
  std::shared_ptr<ReplyCore> core_;
};

class PageChannel final : public ChannelSink {
 public:
  PageChannel(std::weak_ptr<WindowRec> rec, std::uint64_t gen, std::uint32_t id)
      : rec_(std::move(rec)), gen_(gen), id_(id) {}
  void send(std::string json_text) override {
    // The work captures copies of the fields and not this object, so the sink may be destroyed
    // before the message goes out.
    post_to_main([weak = rec_, gen = gen_, id = id_, text = std::move(json_text)] {
      auto rec = weak.lock();
      // Bound to the page that opened it: a reloaded page gets nothing.
      if (!rec || rec->page_gen != gen || rec->page_gone) return;
      // Numbered here, in posting order, and per channel of the page (not per
      // sink), so that two calls given the same channel still count on.
      std::uint64_t index = rec->channel_next[id]++;
      call_page(*rec, kChannelJs,
                vardict({{"i", g_variant_new_double(id)},
                         {"x", g_variant_new_double(static_cast<double>(index))},
                         {"m", utf8_variant(text)}}));
    });
  }

 private:
  std::weak_ptr<WindowRec> rec_;
  std::uint64_t gen_;
  std::uint32_t id_;
};

}  // namespace

ReplyCore::ReplyCore(WebKitScriptMessageReply* reply, JSCContext* jsc, std::string_view name,
                     std::weak_ptr<WindowRec> rec, std::uint64_t page_gen)
    : reply_(webkit_script_message_reply_ref(reply)),
      jsc_(retain(jsc)),
      name_(error_excerpt(name)),
      rec_(std::move(rec)),
      page_gen_(page_gen) {}

// Runs on whichever thread drops the last reference, which works because deliver just posts.
ReplyCore::~ReplyCore() {
  // A call dropped without an answer must not leave the page waiting forever.
  if (!answered_.exchange(true)) deliver(wire::err(wire::json_string("Command " + name_ + " ended without a reply")));
}

void ReplyCore::answer(std::string wire_text) {
  // The exchange lets one caller through even when two threads answer at once. A second answer
  // here is a programming error and ends the process; callers that may lose a race use
  // answer_if_open.
  if (answered_.exchange(true)) {
    std::fprintf(stderr, "zorvane: command %s answered twice\n", name_.c_str());
    std::abort();
  }
  deliver(std::move(wire_text));
}

void ReplyCore::answer_if_open(std::string wire_text) {
  if (!answered_.exchange(true)) deliver(std::move(wire_text));
}

void ReplyCore::resolve(std::string_view json_text) { answer(wire::ok(json_text)); }
void ReplyCore::reject_with(std::string_view message) { answer(wire::err(wire::json_string(message))); }

// Runs at most once, guarded by answered_, because it empties both reply_ and jsc_. The context
// moves into a shared_ptr since std::function needs a copyable closure, which a unique_ptr would
// prevent.
void ReplyCore::deliver(std::string text) {
  WebKitScriptMessageReply* r = std::exchange(reply_, nullptr);
  // The reply and the context are owned by the posted work from here on, so
  // it needs no reference back to this slot.
  post_to_main([r, c = std::shared_ptr<JSCContext>(jsc_.release(), GObjectUnref()), text = std::move(text),
                rec = rec_, gen = page_gen_]() mutable {
    if (text.size() > kReplyPieceBytes) {
      // A text of exactly kReplyPieceBytes still goes whole. So does a longer one whose page was
      // reloaded or is gone, as nobody would collect the pieces.
      if (auto w = rec.lock(); w && w->page_gen == gen && !w->page_gone) {
        // "p" and a number: the page takes the text under it in pieces.
        const std::uint32_t id = w->next_reply++;
        // With id 7 the page receives "p7" and the text waits in the window's record, marked with
        // the generation it belongs to.
        w->replies.insert_or_assign(id, PendingReply(std::move(text), gen));
        text = "p" + std::to_string(id);
      }
    }
    auto v = adopt(jsc_value_new_string(c.get(), text.c_str()));
    webkit_script_message_reply_return_value(r, v.get());
    // Balances the reference taken in the constructor.
    webkit_script_message_reply_unref(r);
  });
}

std::unique_ptr<ReplyHandle> reply_handle(std::shared_ptr<ReplyCore> core) {
  return std::make_unique<ShellReply>(std::move(core));
}

std::unique_ptr<ChannelSink> page_channel(std::weak_ptr<WindowRec> rec, std::uint64_t page_gen, std::uint32_t id) {
  return std::make_unique<PageChannel>(std::move(rec), page_gen, id);
}

// An event whose listener set has become empty counts as having none.
bool has_listener(const WindowRec& rec, std::string_view event) {
  auto it = rec.listeners.find(event);
  return it != rec.listeners.end() && !it->second.empty();
}

void send_event(WindowRec& rec, const std::string& event, const std::string& payload_json, bool targeted) {
  // Checking for listeners first spares a script call for events the page never asked for.
  if (!rec.bridge || rec.page_gone || !has_listener(rec, event)) return;
  call_page(rec, kEventJs,
            vardict({{"n", g_variant_new_string(event.c_str())},
                     {"p", utf8_variant(payload_json)},
                     {"t", g_variant_new_double(targeted ? 1 : 0)}}));  // a boolean argument is refused here
}

}  // namespace zv::shell
