// The document commands through the command table: replies, events to every
// window, argument errors, and the whole read's limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "../fileio/test_util.hpp"
#include "../support/dispatch_call.hpp"
#include "app.hpp"
#include "commands/bridge.hpp"
#include "commands/file_commands.hpp"
#include "fileio/document_open.hpp"
#include "state.hpp"

namespace zv {
namespace {

// Records events from any thread.
class EventApp : public AppHandle {
 public:
  // Guards events, which the indexer appends to from its own thread while the test reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> events;

  void emit_all(const std::string& event, std::string payload) override {
    // The event is stored before the waiters are woken, both under the lock, so wait_for cannot
    // miss it between its check and its sleep.
    std::lock_guard<std::mutex> g(mu);
    events.emplace_back(event, std::move(payload));
    cv.notify_all();
  }
  void emit_to(const std::string&, const std::string&, std::string) override {}
  // Runs the function at once on the calling thread, as there is no main loop here to queue it
  // for.
  void run_on_main(std::function<void()> fn) override { fn(); }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  bool has_window(const std::string& l) const override { return l == "main"; }
  std::string focused_window() const override { return "main"; }
  Result<void> create_editor_window(const std::string&, const std::string&) override { return {}; }
  void request_close(const std::string&) override {}
  void focus_window(const std::string&) override {}
  void exit(int) override {}

  // Looks through the whole list, so an event that arrived before the call counts too.
  void wait_for(const std::string& event) {
    std::unique_lock<std::mutex> g(mu);
    cv.wait(g, [&] {
      for (auto& e : events)
        if (e.first == event) return true;
      return false;
    });
  }
};

using testing_support::Answer;

// The framework builds a new fixture for each test, so every registry starts empty and the final
// checks on its map see only what that test opened.
class FileCommands : public ::testing::Test {
 protected:
  ManagedState ms;
  EventApp app;
  testing::ScratchDir dir;

  // The caller is the window label under which a command runs. Documents are held per label, so
  // tests pass different labels to act as several windows.
  Answer call(const std::string& name, Json args, const std::string& caller = "main") {
    return testing_support::call(ms, name, std::move(args), caller, &app);
  }
};

TEST_F(FileCommands, OpenPageReleaseThroughTheTable) {
  // The file has to exceed one index block; otherwise the indexer would send its completion
  // without any progress event before it.
  const std::string data = testing::random_lines(300000, 41, 60);  // several blocks
  const std::string p = dir.file("big.log", data);
  Answer open = call("open_file", {{"path", p}});
  ASSERT_TRUE(open.ok) << open.json;
  const Json reply = Json::parse(open.json);
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  // The keys are compared as a list, so their order in the reply is fixed as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "sizeBytes", "encoding", "encodingId", "hasBom",
                                            "lineEnding", "lineCount", "language", "languageConfidence",
                                            "mode", "degraded", "indexComplete", "lossyDecode",
                                            "baseline"}));
  // The reply leaves before the background index is done, so the count is still null; the
  // completion event brings it.
  EXPECT_EQ(reply["lineCount"], nullptr);

  app.wait_for("line-index-complete");
  {
    // The lock lives only in this block, because emit_all takes the same mutex.
    std::lock_guard<std::mutex> g(app.mu);
    ASSERT_GE(app.events.size(), 2u);
    EXPECT_EQ(app.events.front().first, "line-index-progress");
    const Json last = Json::parse(app.events.back().second);
    EXPECT_EQ(app.events.back().first, "line-index-complete");
    EXPECT_EQ(last["path"], p);
    EXPECT_EQ(last["lineCount"], 300000);
  }

  const auto ref = testing::reference_lines(data);
  // The range runs past the end on purpose: of the seven lines asked for, only 299998 and 299999
  // exist. The reply returns those two but repeats the requested end, 300005.
  Answer range = call("get_line_range", {{"path", p}, {"startLine", 299998}, {"endLine", 300005}});
  ASSERT_TRUE(range.ok) << range.json;
  const Json lines = Json::parse(range.json);
  EXPECT_EQ(lines["lines"], Json(std::vector<std::string>{ref[299998], ref[299999]}));
  EXPECT_EQ(lines["endLine"], 300005);

  Answer released = call("release_document", {{"path", p}});
  EXPECT_TRUE(released.ok);
  // A command without a result still answers with valid JSON.
  EXPECT_EQ(released.json, "null");
  auto g = lock_document_registry(ms.state.documents);
  EXPECT_TRUE(g->map().empty());
}

// Failures from the file system, from argument parsing and from the size limit all reach the
// caller as one JSON string, which is why the expected text includes its quotes.
TEST_F(FileCommands, ErrorsAreOneString) {
  Answer missing = call("open_file", {{"path", dir.path("none.txt")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, R"("No such file or directory")");
  // No file named x is needed, since the negative line number is refused first and the message
  // names the argument.
  Answer bad = call("get_line_range", {{"path", "x"}, {"startLine", -1}, {"endLine", 2}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("startLine"), std::string::npos) << bad.json;

  const std::string huge = dir.file("huge.txt", "x\n");
  // Growing the file by truncate writes no data, so this is cheap. The size is 64 MiB, or
  // 67108864, plus one byte.
  ASSERT_EQ(::truncate(huge.c_str(), 67108865), 0);
  Answer whole = call("read_document", {{"path", huge}});
  EXPECT_FALSE(whole.ok);
  EXPECT_NE(whole.json.find("file too large to load whole"), std::string::npos);
}

TEST_F(FileCommands, ReadDocumentReply) {
  const std::string p = dir.file("r.md", "# Title\r\n\r\ntext\r\n");
  Answer r = call("read_document", {{"path", p}});
  ASSERT_TRUE(r.ok) << r.json;
  const Json j = Json::parse(r.json);
  // The text comes back with plain newlines, while the CRLF is reported separately. All three
  // breaks are alike, so the endings are not mixed.
  EXPECT_EQ(j["text"], "# Title\n\ntext\n");
  EXPECT_EQ(j["lineEnding"], "CRLF");
  EXPECT_EQ(j["mixedLineEndings"], false);
  EXPECT_EQ(j["baseline"]["lossy"], false);
}

// A NUL in any path argument is refused before the file system is asked:
// otherwise "a.txt\0/etc/passwd" would open (and be registered as) a.txt.
TEST_F(FileCommands, NulInAPathArgumentIsRefused) {
  // This file exists, so a refusal cannot come from a missing file: a path cut at the NUL would
  // have opened it.
  const std::string real = dir.file("a.txt", "text\n");
  // The NUL is added as a counted string, because a literal containing it would end there and lose
  // the rest.
  const std::string nul = real + std::string(1, '\0') + "/etc/passwd";
  const std::string reason = "a path cannot contain a NUL character";
  struct Case {
    const char* command;
    Json args;
    // The argument that the message names is the top-level one: a bad sourcePath inside the window
    // object is reported as "window".
    const char* key;
  } cases[] = {
      {"open_file", {{"path", nul}}, "path"},
      {"get_line_range", {{"path", nul}, {"startLine", 0}, {"endLine", 1}}, "path"},
      {"release_document", {{"path", nul}}, "path"},
      {"read_document", {{"path", nul}}, "path"},
      {"save_file", {{"path", dir.path("nul.txt") + std::string(1, '\0') + ".evil"}, {"content", "x"}}, "path"},
      {"save_file",
       {{"path", dir.path("out.txt")},
        {"content", "x"},
        {"window", {{"startLine", 0}, {"endLine", 1}, {"expectedLines", {"text"}}, {"sourcePath", nul}}}},
       "window"},
      {"search_file",
       {{"path", nul}, {"query", "t"}, {"options", {false, true, false}}, {"startOffset", 0}, {"maxMatches", 5}},
       "path"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command;
    // The expected message goes through the same JSON writer, so its quoting matches the reply.
    EXPECT_EQ(a.json, to_json_text(Json(std::string("invalid args `") + c.key + "` for command `" + c.command +
                                        "`: " + reason)))
        << c.command;
  }
  auto g = lock_document_registry(ms.state.documents);
  EXPECT_TRUE(g->map().empty());
  // A path cut at the NUL would have created this very file, so its absence shows that the refusal
  // came before any write.
  EXPECT_FALSE(std::filesystem::exists(dir.path("nul.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("out.txt")));
}

// Pipes and devices are never read blocking: they read as empty, as open_file
// maps them. The child's alarm only turns a hang into a failure.
TEST_F(FileCommands, PipesAndDevicesReadAsEmptyWithoutBlocking) {
  const std::string fifo = dir.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/urandom")}) {
    // A read stuck in the kernel cannot be abandoned from within the test, so each path is tried
    // in a child process that can be killed. The child leaves through _exit, which skips the
    // parent's test reporting and destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);
      Answer r = call("read_document", {{"path", path}});
      Answer o = call("open_file", {{"path", path}});
      const bool empty = r.ok && Json::parse(r.json)["text"] == "" && Json::parse(r.json)["sizeBytes"] == 0 &&
                         o.ok && Json::parse(o.json)["sizeBytes"] == 0;
      ::_exit(empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by its alarm did not exit normally, so a hang fails here just like a wrong
    // answer, and the status tells them apart.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << " status " << status;
  }
}

// A document stays registered while any window shows it: one window's release
// must not break another window's window save of the same file.
TEST_F(FileCommands, ReleaseFromOneWindowKeepsTheOtherWindowsDocument) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i) + "\n";
  const std::string p = dir.file("shared.log", data);
  ASSERT_TRUE(call("open_file", {{"path", p}}, "main").ok);
  // Reading a range is enough to give window-2 a hold; it never opened the file itself.
  ASSERT_TRUE(call("get_line_range", {{"path", p}, {"startLine", 0}, {"endLine", 10}}, "window-2").ok);
  ASSERT_TRUE(call("release_document", {{"path", p}}, "main").ok);
  {
    // The block ends the registry lock before the next command runs.
    auto g = lock_document_registry(ms.state.documents);
    EXPECT_EQ(g->map().count(p), 1u);
  }
  // Lines count from zero and the end is exclusive, so 1 to 2 replaces just the second line. The
  // expected lines carry its present text.
  Answer saved = call("save_file",
                      {{"path", p},
                       {"content", "LINE 1"},
                       {"window", {{"startLine", 1}, {"endLine", 2}, {"expectedLines", {"line 1"}}}}},
                      "window-2");
  ASSERT_TRUE(saved.ok) << saved.json;
  // The result is read back from disk, not from the reply, to show that the save reached the file.
  std::ifstream in(p);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(second, "LINE 1");
  // With the second hold gone no window shows the file, and only now does the entry disappear.
  ASSERT_TRUE(call("release_document", {{"path", p}}, "window-2").ok);
  auto g = lock_document_registry(ms.state.documents);
  EXPECT_TRUE(g->map().empty());
}

// A destroyed window's holds go with it; the others' stay.
TEST_F(FileCommands, DestroyedWindowLetsGoOfItsDocuments) {
  // File a is held by window-3 alone and b by both windows, so dropping that window must remove
  // the first entry and keep the second.
  const std::string a = dir.file("a.log", "a\n");
  const std::string b = dir.file("b.log", "b\n");
  ASSERT_TRUE(call("open_file", {{"path", a}}, "window-3").ok);
  ASSERT_TRUE(call("open_file", {{"path", b}}, "window-3").ok);
  ASSERT_TRUE(call("open_file", {{"path", b}}, "main").ok);
  release_window_documents(ms.state.documents, "window-3");
  auto g = lock_document_registry(ms.state.documents);
  EXPECT_EQ(g->map().count(a), 0u);
  EXPECT_EQ(g->map().count(b), 1u);
}

}  // namespace
}  // namespace zv
