// The command bridge: lookup by exact name, argument decoding in order with
// its exact error texts, answers exactly once, and asynchronous rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../core/fake_app.hpp"
#include "app.hpp"
#include "commands/args.hpp"
#include "commands/bridge.hpp"
#include "state.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

using testing::FakeApp;

// Records the answers; a second answer is a test failure.
struct Answers {
  // Rows that run as Runs::Task or Runs::Keyed answer off the test's thread, so the fields below
  // are read and written under this mutex.
  std::mutex mu;
  int count = 0;
  bool ok = false;
  std::string text;
  // Fulfilled by the first answer; a test waits on its future before it reads the other fields.
  std::promise<void> done;
};

// Shares the record with the test through a shared_ptr. The call owns this reply and may be gone
// before or after the test reads the answer, so neither side may depend on the other's lifetime.
class RecordingReply : public ReplyHandle {
 public:
  explicit RecordingReply(std::shared_ptr<Answers> a) : a_(std::move(a)) {}
  void resolve(std::string json_text) override { answer(true, std::move(json_text)); }
  void reject(std::string json_text) override { answer(false, std::move(json_text)); }

 private:
  void answer(bool ok, std::string text) {
    std::lock_guard<std::mutex> lk(a_->mu);
    // Counts each answer but keeps the first alone. A second set_value on the same promise would
    // throw, while a count of 2 makes the tests that compare it with 1 fail.
    if (++a_->count == 1) {
      a_->ok = ok;
      a_->text = std::move(text);
      a_->done.set_value();
    }
  }
  std::shared_ptr<Answers> a_;
};

// A copy of Answers that can be read without the lock, plus whether the bridge took the call. For
// a call it did not take, the last three fields keep their defaults.
struct Outcome {
  bool handled = false;
  int answers = 0;
  bool ok = false;
  std::string text;  // the answer as JSON text
};

// A fresh fixture is built for each test, so window states, the inbox and the numbering of new
// windows start over. The first window opened in a test is therefore "window-1".
class Bridge : public ::testing::Test {
 protected:
  ManagedState ms;
  FakeApp app;

  // The shell starts with the one window that the helpers below also use as the default caller.
  Bridge() { app.windows = {"main"}; }

  // Builds a call by hand. The app pointer is not owned and refers to the fixture, so a test has
  // to wait for the answer of a call that runs elsewhere before it ends. The reply is owned by the
  // call.
  CommandCall make_call(const std::string& name, std::variant<Json, RawBody> args, std::shared_ptr<Answers> a,
                        std::string caller = "main") {
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.caller_label = std::move(caller);
    c.app = &app;
    c.reply = std::make_unique<RecordingReply>(std::move(a));
    return c;
  }

  // Runs a command from the table on JSON arguments. The text must be strict JSON, because the
  // parsed value is dereferenced whether or not the expectation held.
  Outcome call(const std::string& name, const std::string& args_json, std::string caller = "main") {
    auto parsed = parse_strict_json(args_json);
    EXPECT_TRUE(parsed) << args_json;
    return call_with(name, std::move(*parsed), std::move(caller));
  }

  // Dispatches, waits for the answer and copies it out. The body may be JSON or raw bytes. The
  // record is held here as well as by the reply, so it can still be read once the call has been
  // consumed.
  Outcome call_with(const std::string& name, std::variant<Json, RawBody> args, std::string caller = "main") {
    auto a = std::make_shared<Answers>();
    Outcome o;
    o.handled = dispatch_command(ms, make_call(name, std::move(args), a, std::move(caller)));
    // An unknown name is not answered, so waiting for it would block forever.
    if (o.handled) a->done.get_future().wait();  // sync rows have answered already
    std::lock_guard<std::mutex> lk(a->mu);
    o.answers = a->count;
    o.ok = a->ok;
    o.text = a->text;
    return o;
  }
};

// Answers arrive as JSON text, so an expected message is encoded the same way. A reason that
// contains string "3" is thus compared with its inner quotes escaped.
std::string quoted(const std::string& s) { return to_json_text(Json(s)); }

// Walks the real table and compares addresses, so the lookup must return the table's own row and
// not merely an equal one. Each name is then spoiled in three ways: a capital first letter, a
// trailing space and a missing last letter.
TEST_F(Bridge, EveryRowIsFoundByItsExactNameOnly) {
  for (const auto& row : command_table()) {
    EXPECT_EQ(find_command(row.name), &row) << row.name;
    std::string upper(row.name);
    // Expects a lower-case ASCII first letter: 'o' is 111, and 111 - 97 + 65 gives 79, which is
    // 'O'.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_EQ(find_command(upper), nullptr);
    EXPECT_EQ(find_command(std::string(row.name) + " "), nullptr);
    // Holds as long as no command is named like another one without its last letter; adding such a
    // pair would fail here.
    EXPECT_EQ(find_command(row.name.substr(0, row.name.size() - 1)), nullptr);
  }
  EXPECT_EQ(find_command(""), nullptr);
  EXPECT_EQ(find_command(std::string(200, 'x')), nullptr);
}

// The first three names are near misses of open_new_window, which is why the list of created
// windows is checked at the end: a lookup that was too loose would have opened one.
TEST_F(Bridge, UnknownNameIsNotHandledAndNotAnswered) {
  for (const char* name : {"Open_new_window", "open_new_window ", "open_new", "plugin:event|listen"}) {
    Outcome o = call(name, "{}");
    EXPECT_FALSE(o.handled) << name;
    EXPECT_EQ(o.answers, 0) << name;
  }
  EXPECT_TRUE(app.created.empty());
}

// Compares whole messages. Decoding stops at the first bad argument: in the row with the
// incomplete tab, activeTabIndex is "x" and wrong too, yet the answer speaks of tabs alone.
TEST_F(Bridge, ArgumentErrorsHaveTheExactTexts) {
  const std::string pre = "invalid args `";
  struct Case {
    const char* command;
    const char* args;
    std::string error;
  } cases[] = {
      {"report_window_state", "{}",
       "invalid args `label` for command `report_window_state`: command report_window_state missing required key label"},
      {"report_window_state", "[]",  // not an object: every key is missing
       "invalid args `label` for command `report_window_state`: command report_window_state missing required key label"},
      {"report_window_state", R"({"Label":"main","tabs":[],"activeTabIndex":0})",
       "invalid args `label` for command `report_window_state`: command report_window_state missing required key label"},
      {"report_window_state", R"({"label":null,"tabs":[],"activeTabIndex":0})",
       "invalid args `label` for command `report_window_state`: invalid type: null, expected a string"},
      {"report_window_state", R"({"label":"main","activeTabIndex":0})",
       "invalid args `tabs` for command `report_window_state`: command report_window_state missing required key tabs"},
      {"report_window_state", R"({"label":"main","tabs":null,"activeTabIndex":0})",
       "invalid args `tabs` for command `report_window_state`: invalid type: null, expected a sequence"},
      {"report_window_state", R"({"label":"main","tabs":[{"cursorLine":0}],"activeTabIndex":"x"})",
       "invalid args `tabs` for command `report_window_state`: missing field `cursorColumn`"},
      {"report_window_state", R"({"label":"main","tabs":[],"activeTabIndex":-1})",
       "invalid args `activeTabIndex` for command `report_window_state`: invalid value: integer `-1`, expected u64"},
      {"report_window_state", R"({"label":"main","tabs":[],"activeTabIndex":1.5})",
       "invalid args `activeTabIndex` for command `report_window_state`: invalid type: floating point `1.5`, expected u64"},
      {"open_new_window", R"({"restoreIndex":"3"})",
       "invalid args `restoreIndex` for command `open_new_window`: invalid type: string \"3\", expected u64"},
      {"open_new_window", R"({"restoreIndex":-1})",
       "invalid args `restoreIndex` for command `open_new_window`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    Outcome o = call(c.command, c.args);
    // A refused argument still counts as handled, since the bridge has given the answer itself;
    // false is left for names it does not know.
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.answers, 1);
    EXPECT_FALSE(o.ok) << c.args;
    EXPECT_EQ(o.text, quoted(c.error)) << c.args;
  }
  EXPECT_TRUE(ms.state.window_states.lock()->empty());  // no work ran
  EXPECT_TRUE(app.created.empty());
}

// A raw body has no keys to look up, so the first argument a command reads from it fails, whatever
// the bytes are.
TEST_F(Bridge, RawBytesBodyFailsTheFirstExplicitArgument) {
  Outcome o = call_with("report_window_state", RawBody{{1, 2, 3}});
  EXPECT_EQ(o.text, quoted("invalid args `label` for command `report_window_state`: command report_window_state "
                           "expected a value for key label but the IPC call used a bytes payload"));
  // An optional argument fails in the same way. The bytes do not count as an absent key, which
  // would have opened a window without an index.
  Outcome opt = call_with("open_new_window", RawBody{});
  EXPECT_EQ(opt.text, quoted("invalid args `restoreIndex` for command `open_new_window`: command open_new_window "
                             "expected a value for key restoreIndex but the IPC call used a bytes payload"));
  // Commands with only implicit parameters never look at the body.
  Outcome take = call_with("take_pending_open_files", RawBody{{9}});
  EXPECT_TRUE(take.ok);
  EXPECT_EQ(take.text, "[]");
  Outcome quit = call_with("quit_cancelled", RawBody{});
  EXPECT_TRUE(quit.ok);
  EXPECT_EQ(quit.text, "null");
}

// The url shows what was decoded: no index gives the plain page, while 0 is a real index and must
// appear in the query. The last case adds members the command does not read, and they change
// nothing.
TEST_F(Bridge, OptionalIndexAbsentOrNullIsNoneAndZeroIsZero) {
  struct Case {
    const char* args;
    const char* url;
  } cases[] = {
      {"{}", "index.html"},
      {R"({"restoreIndex":null})", "index.html"},
      {R"({"restoreIndex":0})", "index.html?restoreWindow=0"},
      {R"({"restoreIndex":2,"state":5,"inbox":"x","manager":[]})", "index.html?restoreWindow=2"},
  };
  // The fixture lives through the whole loop, so labels go on counting: the third call answers
  // "window-3".
  int n = 0;
  for (const auto& c : cases) {
    Outcome o = call("open_new_window", c.args);
    ++n;
    EXPECT_TRUE(o.ok) << c.args;
    EXPECT_EQ(o.text, quoted("window-" + std::to_string(n)));
    // Has to stop the test on failure, because back() on an empty list is undefined.
    ASSERT_EQ(app.created.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(app.created.back().second, c.url) << c.args;
  }
}

// The first tab is given by member names, the second as an array in field order: path, line,
// column, scroll position, mode. Its null path becomes a tab without a file. The index 7 is stored
// as sent although there are two tabs.
TEST_F(Bridge, ReportWindowStateStoresAndRepliesNull) {
  Outcome o = call("report_window_state",
                   R"({"label":"main","tabs":[{"path":"/a","cursorLine":3,"cursorColumn":4,"scrollTop":1.5,"mode":"code"},
                       [null,0,0,0,"plaintext"]],"activeTabIndex":7,"extra":true})");
  EXPECT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.text, "null");
  // Keeps the states locked to the end of the test; the reference taken from the map below is used
  // under this lock.
  auto states = ms.state.window_states.lock();
  ASSERT_EQ(states->count("main"), 1u);
  const WindowState& w = states->at("main");
  ASSERT_EQ(w.tabs.size(), 2u);
  EXPECT_EQ(*w.tabs[0].path, "/a");
  EXPECT_EQ(w.tabs[0].cursor_line, 3u);
  EXPECT_FALSE(w.tabs[1].path);
  EXPECT_EQ(w.active_tab_index, 7u);
}

TEST_F(Bridge, TakePendingMarksTheCallerReady) {
  // The lock is a temporary that ends with this statement. Held any longer, it would block the
  // command, which needs the same content.
  ms.inbox.content.lock()->pending_items = {OpenItem::file("/a")};
  Outcome o = call("take_pending_open_files", "{}", "window-3");
  EXPECT_EQ(o.text, R"([{"kind":"file","path":"/a"}])");
  EXPECT_EQ(ms.inbox.content.lock()->ready_windows.count("window-3"), 1u);
  // With an empty caller label there is no window to mark as ready, so the call is refused instead
  // of returning an empty list.
  Outcome none = call("take_pending_open_files", "{}", "");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, quoted("current webview is not a WebviewWindow"));
}

// The fake shell refuses to create the window, and its message must reach the page word for word
// as a single rejection.
TEST_F(Bridge, FailingWorkAnswersOnceWithItsMessage) {
  app.create_error = "the window could not be made";
  Outcome o = call("open_new_window", "{}");
  EXPECT_EQ(o.answers, 1);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, quoted("the window could not be made"));
}

// Rows that exercise the task path and the guarantees of the context.
void run_task_row(CommandContext& ctx) {
  // When decoding fails, the row ends here with the error as its answer, so the reply below is not
  // reached.
  ZV_ARG(n, ctx.args.u32("n"));
  ctx.reply(Json(n + 1));
}
// Returns without a reply, which leaves it to the bridge to answer for the row.
void run_silent_row(CommandContext&) {}
void run_throwing_row(CommandContext&) { throw std::runtime_error("work blew up"); }
// The second reply must be dropped before it reaches the ReplyHandle, or the recorded count would
// be 2.
void run_twice_row(CommandContext& ctx) {
  ctx.reply(Json(1));
  ctx.reply(Json(2));
}

// The row is made here and is not in the command table, so it goes straight to run_command_row
// without a lookup by name. The failing value 4294967296 is 2^32, one more than a u32 holds.
TEST_F(Bridge, TaskRowsDecodeAndAnswerFromTheWorker) {
  const CommandRow row{"task_row", Runs::Task, run_task_row};
  struct Case {
    const char* args;
    bool ok;
    std::string text;
  } cases[] = {
      {R"({"n":41})", true, "42"},
      {R"({"n":4294967296})", false,
       quoted("invalid args `n` for command `task_row`: invalid value: integer `4294967296`, expected u32")},
  };
  for (const auto& c : cases) {
    auto a = std::make_shared<Answers>();
    // Taken before the row starts, so this thread is done with the promise by the time a worker
    // fulfils it.
    auto fut = a->done.get_future();
    run_command_row(row, ms, make_call("task_row", *parse_strict_json(c.args), a));
    fut.wait();
    std::lock_guard<std::mutex> lk(a->mu);
    EXPECT_EQ(a->ok, c.ok);
    EXPECT_EQ(a->text, c.text);
  }
}

// The shell hands program commands their argument text unread; each row
// reads it where it runs, with the same answers as arguments read up front.
CommandCall text_call(CommandCall c, const std::string& text) {
  // Left null on purpose: if a row decoded this member instead of the text, n would be missing and
  // the expected 42 would not come out.
  c.args = Json(nullptr);
  // strndup allocates with malloc, so free is the matching deleter. The copy belongs to the call
  // and outlives the caller's string. It would end at a zero byte, which none of the texts here
  // contains.
  c.args_text = ArgsText(::strndup(text.c_str(), text.size()), &std::free);
  return c;
}

// Runs one set of texts through all three ways a row can run and expects identical answers from
// them. Texts that cannot be parsed must be refused once, before the row's own code sees any
// argument.
TEST_F(Bridge, ArgumentTextIsReadWhereTheRowRunsWithTheSameAnswers) {
  // 3 << 20 is 3,145,728 bytes, large enough to show up if an error message quoted its input in
  // full.
  const std::string big(3 << 20, 'y');
  // Builds the expected refusal from the parser's own error, so the table does not repeat parser
  // messages. This message names the command but no argument, since none has been decoded yet.
  auto refusal = [](const char* row, const std::string& text) {
    return quoted("invalid args for command `" + std::string(row) + "`: " + parse_strict_json(text).error());
  };
  struct Case {
    std::string text;
    bool ok;
    std::string answer;  // for the row named `row`
  };
  const std::vector<Case> cases = {
      {R"({"n":41})", true, "42"},
      {R"({"n":41,"n":"x"})", true, "42"},  // the first of a repeated key, as when read up front
      {"{\"s\":\"" + big + "\",\"n\":1}", true, "2"},
      {R"({"n":4294967296})", false,
       quoted("invalid args `n` for command `row`: invalid value: integer `4294967296`, expected u32")},
      {"{}", false, quoted("invalid args `n` for command `row`: command row missing required key n")},
      {R"({"n":1,})", false, ""},
      {"{\"n\":1,\"s\":\"" + big, false, ""},  // unterminated: the refusal quotes a short prefix
      {"{\"n\":\"\xFF\"}", false, ""},
      {std::string(100000, '[') , false, ""},
  };
  for (Runs runs : {Runs::Main, Runs::Task, Runs::Keyed}) {
    const CommandRow row{"row", runs, run_task_row};
    for (const auto& c : cases) {
      auto a = std::make_shared<Answers>();
      auto fut = a->done.get_future();
      run_command_row(row, ms, text_call(make_call("row", Json(nullptr), a), c.text));
      fut.wait();
      std::lock_guard<std::mutex> lk(a->mu);
      // An empty answer in the table marks a text that cannot be parsed. It cannot be mistaken for
      // a real answer, because JSON text is not empty.
      const std::string want = c.answer.empty() ? refusal("row", c.text) : c.answer;
      EXPECT_EQ(a->count, 1);
      EXPECT_EQ(a->ok, c.ok) << c.text.substr(0, 40);
      EXPECT_EQ(a->text, want) << c.text.substr(0, 40);
      // Bounds the refusals too: the unterminated text is over 3 MiB, yet its message must stay
      // below 400 bytes.
      EXPECT_LT(a->text.size(), 400u);
    }
  }
}

// The text has a trailing comma and would be refused if it were read, so finding it intact shows
// that the name is looked up first.
TEST_F(Bridge, AnUnknownNameLeavesTheArgumentTextUnread) {
  auto a = std::make_shared<Answers>();
  CommandCall c = text_call(make_call("no_such_command", Json(nullptr), a), R"({"path":1,})");
  // std::move is only a cast. Dispatch takes the contents over once it has found a row, so after a
  // false return the call still holds its text and its reply, and the checks below rely on that.
  EXPECT_FALSE(dispatch_command(ms, std::move(c)));
  ASSERT_TRUE(c.args_text);  // the shell refuses it: as bad arguments here
  EXPECT_EQ(c.args_text.view(), R"({"path":1,})");
  // Reading fails on the trailing comma but sends nothing, so rejecting the call is left to
  // whoever asked for the reading.
  EXPECT_FALSE(read_call_args(c));
  EXPECT_EQ(a->count, 0);
}

// Keyed calls are read one after the other off the main loop: a call whose
// text takes long to read is still run before the calls of its key behind it.
std::mutex g_order_mu;
// Holds entries such as "b10", path and number joined, in the order the rows ran. Workers append
// to it, so it is touched under the mutex above.
std::vector<std::string> g_order;
// Logs first and replies last. Once a call's future is ready its entry is in the list, so the test
// can wait for the answers and then read the whole order.
void run_order_row(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.text("path"));
  ZV_ARG(n, ctx.args.u32("n"));
  {
    std::lock_guard lk(g_order_mu);
    g_order.push_back(path + std::to_string(n));
  }
  ctx.reply(Json(nullptr));
}

// Calls 0, 3, 6 and 9 go to path "a" with 16 MiB of filler, the other eight to "b" with short
// texts. Short calls may overtake long ones of the other path, so the order is checked for each
// path by itself. Three rounds give a wrong order more chances to show.
TEST_F(Bridge, KeyedCallsRunInArrivalOrderPerPathAfterTheirTextIsRead) {
  const CommandRow row{"order_row", Runs::Keyed, run_order_row};
  const std::string big(16 << 20, 'z');
  std::vector<std::future<void>> done;
  std::vector<std::shared_ptr<Answers>> answers;
  for (int round = 0; round < 3; ++round) {
    {
      std::lock_guard lk(g_order_mu);
      g_order.clear();
    }
    for (int n = 0; n < 12; ++n) {
      auto a = std::make_shared<Answers>();
      done.push_back(a->done.get_future());
      answers.push_back(a);
      const std::string path = n % 3 == 0 ? "a" : "b";
      // Every third call carries a large member, which takes longest to read.
      const std::string filler = n % 3 == 0 ? ",\"s\":\"" + big + "\"" : "";
      run_command_row(row, ms,
                      text_call(make_call("order_row", Json(nullptr), a),
                                "{\"path\":\"" + path + "\",\"n\":" + std::to_string(n) + filler + "}"));
    }
    // Every call of the round must have answered before the order is read, and before the next
    // round clears it.
    for (auto& f : done) f.wait();
    done.clear();
    std::vector<std::string> a_order, b_order;
    {
      std::lock_guard lk(g_order_mu);
      // Splits by the first letter, which is the path, and keeps the order inside each group.
      for (const auto& e : g_order) (e[0] == 'a' ? a_order : b_order).push_back(e);
    }
    EXPECT_EQ(a_order, (std::vector<std::string>{"a0", "a3", "a6", "a9"}));
    EXPECT_EQ(b_order, (std::vector<std::string>{"b1", "b2", "b4", "b5", "b7", "b8", "b10", "b11"}));
  }
}

// A row that stays silent gets an error made by the bridge, an exception becomes a rejection with
// its what() text on the main and the task path alike, and of two replies the first one stands.
TEST_F(Bridge, EveryHandledCallIsAnsweredExactlyOnce) {
  struct Case {
    CommandRow row;
    bool ok;
    std::string text;
  } cases[] = {
      {{"silent", Runs::Main, run_silent_row}, false, quoted("command silent gave no answer")},
      {{"throws", Runs::Main, run_throwing_row}, false, quoted("work blew up")},
      {{"twice", Runs::Main, run_twice_row}, true, "1"},
      {{"throws_task", Runs::Task, run_throwing_row}, false, quoted("work blew up")},
  };
  for (auto& c : cases) {
    auto a = std::make_shared<Answers>();
    auto fut = a->done.get_future();
    // An empty object is enough, since none of these rows reads an argument.
    run_command_row(c.row, ms, make_call(std::string(c.row.name), Json::object(), a));
    fut.wait();
    std::lock_guard<std::mutex> lk(a->mu);
    EXPECT_EQ(a->count, 1) << c.row.name;
    EXPECT_EQ(a->ok, c.ok) << c.row.name;
    EXPECT_EQ(a->text, c.text) << c.row.name;
  }
}

// Each kind of explicit argument, read alone.
struct KindCase {
  char kind;  // t text, o optional text, f flag, 4 u32, 8 u64, O optional u64
  const char* args;
  std::string value;  // the decoded value as JSON text, or the error
  bool ok;
};

// Calls the reader that the letter stands for on key "k" and folds its result into success and
// text, so one table can cover readers with different return types.
std::pair<bool, std::string> read_kind(char kind, const char* args_json) {
  std::variant<Json, RawBody> args = *parse_strict_json(args_json);
  CommandArgs a("cmd", args);
  // A generic lambda, because each reader returns its own Result type. An error gives its message,
  // a value its JSON text.
  auto show = [](auto r) -> std::pair<bool, std::string> {
    if (!r) return {false, r.error()};
    using V = std::decay_t<decltype(*r)>;
    // Chosen at compile time, since the second dereference compiles for optionals alone. A bare
    // none cannot be confused with a decoded string, which would carry quotes.
    if constexpr (std::is_same_v<V, std::optional<std::string>> || std::is_same_v<V, std::optional<std::uint64_t>>) {
      return {true, *r ? to_json_text(Json(**r)) : "none"};
    } else {
      return {true, to_json_text(Json(*r))};
    }
  };
  switch (kind) {
    case 't': return show(a.text("k"));
    case 'o': return show(a.optional_text("k"));
    case 'f': return show(a.flag("k"));
    case '4': return show(a.u32("k"));
    case '8': return show(a.u64("k"));
    case 'O': return show(a.optional_u64("k"));
  }
  return {false, "?"};
}

// Sets absent against null: a required key reports them with different messages, an optional one
// takes both as none. The number limits are tried on both sides, as with 4294967295 accepted and
// 4294967296 refused for u32.
TEST(CommandArgsKinds, AcceptedValuesAndReasons) {
  const std::string w = "invalid args `k` for command `cmd`: ";
  const std::string missing = w + "command cmd missing required key k";
  KindCase cases[] = {
      {'t', R"({"k":""})", "\"\"", true},
      {'t', "{}", missing, false},
      {'t', R"({"k":null})", w + "invalid type: null, expected a string", false},
      {'t', R"({"k":1})", w + "invalid type: integer `1`, expected a string", false},
      {'o', "{}", "none", true},
      {'o', R"({"k":null})", "none", true},
      {'o', R"({"k":""})", "\"\"", true},  // the empty string is present
      {'o', R"({"k":false})", w + "invalid type: boolean `false`, expected a string", false},
      {'f', R"({"k":true})", "true", true},
      {'f', "{}", missing, false},
      {'f', R"({"k":1})", w + "invalid type: integer `1`, expected a boolean", false},
      {'f', R"({"k":"true"})", w + "invalid type: string \"true\", expected a boolean", false},
      {'f', R"({"k":null})", w + "invalid type: null, expected a boolean", false},
      {'4', R"({"k":4294967295})", "4294967295", true},
      {'4', R"({"k":4294967296})", w + "invalid value: integer `4294967296`, expected u32", false},
      {'4', R"({"k":null})", w + "invalid type: null, expected u32", false},
      {'8', R"({"k":18446744073709551615})", "18446744073709551615", true},
      {'8', R"({"k":-1})", w + "invalid value: integer `-1`, expected u64", false},
      {'8', R"({"k":1.5})", w + "invalid type: floating point `1.5`, expected u64", false},
      {'8', R"({"k":"3"})", w + "invalid type: string \"3\", expected u64", false},
      {'8', R"({"K":3})", missing, false},  // keys are case-sensitive
      {'O', "{}", "none", true},
      {'O', R"({"k":null})", "none", true},
      {'O', R"({"k":0})", "0", true},
      {'O', R"({"k":-2})", w + "invalid value: integer `-2`, expected u64", false},
      {'O', "5", "none", true},  // not an object: the optional key is absent
  };
  for (const auto& c : cases) {
    auto [ok, text] = read_kind(c.kind, c.args);
    EXPECT_EQ(ok, c.ok) << c.kind << " " << c.args;
    EXPECT_EQ(text, c.value) << c.kind << " " << c.args;
  }
}

// A string of the wrong form gives a message without the usual prefix about the argument, whereas
// a missing key or a value of another type keeps that prefix.
TEST(CommandArgsKinds, ChannelValues) {
  struct Sink : ChannelSink {
    void send(std::string) override {}
  };
  std::vector<std::uint32_t> opened;
  // Notes each id it is asked for, so the test can tell which values got as far as opening a sink.
  auto open = [&opened](std::uint32_t id) -> std::unique_ptr<ChannelSink> {
    opened.push_back(id);
    return std::make_unique<Sink>();
  };
  const std::string w = "invalid args `onEvent` for command `update_download`: ";
  struct Case {
    const char* args;
    std::string error;  // "" when accepted
  } cases[] = {
      {R"({"onEvent":"__CHANNEL__:7"})", ""},
      {R"({"onEvent":"__CHANNEL__:4294967295"})", ""},
      {R"({"onEvent":"__CHANNEL__:4294967296"})",
       "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
      {R"({"onEvent":"__CHANNEL__:"})",
       "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
      {R"({"onEvent":"__CHANNEL__:x1"})",
       "invalid channel value `__CHANNEL__:x1`, expected a string in the `__CHANNEL__:ID` format"},
      {R"({"onEvent":"7"})", "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},
      {R"({"onEvent":7})", w + "invalid type: integer `7`, expected a string"},
      {R"({"onEvent":null})", w + "invalid type: null, expected a string"},
      {"{}", w + "command update_download missing required key onEvent"},
  };
  for (const auto& c : cases) {
    std::variant<Json, RawBody> args = *parse_strict_json(c.args);
    CommandArgs a("update_download", args);
    auto r = a.channel("onEvent", open);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.args;
    if (r) {
      EXPECT_NE(r->get(), nullptr);
    }
  }
  // The two accepted values alone were opened, in order. An id of 4294967296 is refused and not
  // wrapped round to 0.
  EXPECT_EQ(opened, (std::vector<std::uint32_t>{7, 4294967295u}));
  // A long value of the wrong form is quoted by its first bytes only.
  {
    // The value is 1 << 20, or 1,048,576, sevens long; the message may quote 64 of them and then
    // one ellipsis character.
    std::variant<Json, RawBody> long_args = Json{{"onEvent", std::string(1 << 20, '7')}};
    CommandArgs la("update_download", long_args);
    auto lr = la.channel("onEvent", open);
    ASSERT_FALSE(lr);
    EXPECT_EQ(lr.error(), "invalid channel value `" + std::string(64, '7') +
                              "\u2026`, expected a string in the `__CHANNEL__:ID` format");
  }
  // A page that is gone gives a sink that drops messages.
  std::variant<Json, RawBody> args = *parse_strict_json(R"({"onEvent":"__CHANNEL__:1"})");
  CommandArgs a("update_download", args);
  auto r = a.channel("onEvent", [](std::uint32_t) { return std::unique_ptr<ChannelSink>(); });
  ASSERT_TRUE(r);
  // The opener returned null, yet the result must hold a sink, because the send below goes through
  // it without a check.
  ASSERT_NE(r->get(), nullptr);
  (*r)->send("{}");
}

// A required record passes null on to its reader, which words the error itself. An optional one
// turns null into none before the reader is asked, but hands it other wrong values such as 5.
TEST(CommandArgsKinds, RecordsGoThroughTheirReaderWithNullHandedOn) {
  // Returns the number of elements, so the output proves that the reader saw the value: [1,2]
  // comes out as "2".
  auto reader = [](const Json& v) -> Result<int> {
    if (!v.is_array()) return make_error("invalid type: " + std::string(v.is_null() ? "null" : "other") +
                                         ", expected struct Pair");
    return static_cast<int>(v.size());
  };
  const std::string w = "invalid args `r` for command `cmd`: ";
  struct Case {
    const char* args;
    bool optional;
    std::string out;
  } cases[] = {
      {R"({"r":[1,2]})", false, "2"},
      {R"({"r":null})", false, w + "invalid type: null, expected struct Pair"},
      {"{}", false, w + "command cmd missing required key r"},
      {R"({"r":{}})", false, w + "invalid type: other, expected struct Pair"},
      {"{}", true, "none"},
      {R"({"r":null})", true, "none"},
      {R"({"r":[1]})", true, "1"},
      {R"({"r":5})", true, w + "invalid type: other, expected struct Pair"},
  };
  for (const auto& c : cases) {
    std::variant<Json, RawBody> args = *parse_strict_json(c.args);
    CommandArgs a("cmd", args);
    std::string out;
    if (c.optional) {
      auto r = a.optional_record("r", reader);
      // Tells three results apart: an error, a present record and an absent one. The outer check
      // has to come first, as the optional exists only on success.
      out = !r ? r.error() : (*r ? std::to_string(**r) : "none");
    } else {
      auto r = a.record("r", reader);
      out = r ? std::to_string(*r) : r.error();
    }
    EXPECT_EQ(out, c.out) << c.args;
  }
}

}  // namespace
}  // namespace zv
