// The document commands through the command table: replies, events to every
// window, argument errors, and the whole read's limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "../fileio/test_util.hpp"
#include "app.hpp"
#include "commands/bridge.hpp"
#include "commands/file_commands.hpp"
#include "state.hpp"

namespace zv {
namespace {

// Records events from any thread.
class EventApp : public AppHandle {
 public:
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> events;

  void emit_all(const std::string& event, std::string payload) override {
    std::lock_guard<std::mutex> g(mu);
    events.emplace_back(event, std::move(payload));
    cv.notify_all();
  }
  void emit_to(const std::string&, const std::string&, std::string) override {}
  void run_on_main(std::function<void()> fn) override { fn(); }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  bool has_window(const std::string& l) const override { return l == "main"; }
  std::string focused_window() const override { return "main"; }
  Result<void> create_editor_window(const std::string&, const std::string&) override { return {}; }
  void request_close(const std::string&) override {}
  void focus_window(const std::string&) override {}
  void exit(int) override {}

  void wait_for(const std::string& event) {
    std::unique_lock<std::mutex> g(mu);
    cv.wait(g, [&] {
      for (auto& e : events)
        if (e.first == event) return true;
      return false;
    });
  }
};

struct Answer {
  bool ok = false;
  std::string text;
};

class PromiseReply : public ReplyHandle {
 public:
  explicit PromiseReply(std::promise<Answer>* p) : p_(p) {}
  void resolve(std::string t) override { p_->set_value({true, std::move(t)}); }
  void reject(std::string t) override { p_->set_value({false, std::move(t)}); }

 private:
  std::promise<Answer>* p_;
};

class FileCommands : public ::testing::Test {
 protected:
  ManagedState ms;
  EventApp app;
  testing::ScratchDir dir;

  Answer call(const std::string& name, Json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.caller_label = "main";
    c.app = &app;
    c.reply = std::make_unique<PromiseReply>(&p);
    EXPECT_TRUE(dispatch_command(ms, std::move(c)));
    return f.get();
  }
};

TEST_F(FileCommands, OpenPageReleaseThroughTheTable) {
  const std::string data = testing::random_lines(300000, 41, 60);  // several blocks
  const std::string p = dir.file("big.log", data);
  Answer open = call("open_file", {{"path", p}});
  ASSERT_TRUE(open.ok) << open.text;
  const Json reply = Json::parse(open.text);
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "sizeBytes", "encoding", "encodingId", "hasBom",
                                            "lineEnding", "lineCount", "language", "languageConfidence",
                                            "mode", "degraded", "indexComplete", "lossyDecode",
                                            "baseline"}));
  EXPECT_EQ(reply["lineCount"], nullptr);

  app.wait_for("line-index-complete");
  {
    std::lock_guard<std::mutex> g(app.mu);
    ASSERT_GE(app.events.size(), 2u);
    EXPECT_EQ(app.events.front().first, "line-index-progress");
    const Json last = Json::parse(app.events.back().second);
    EXPECT_EQ(app.events.back().first, "line-index-complete");
    EXPECT_EQ(last["path"], p);
    EXPECT_EQ(last["lineCount"], 300000);
  }

  const auto ref = testing::reference_lines(data);
  Answer range = call("get_line_range", {{"path", p}, {"startLine", 299998}, {"endLine", 300005}});
  ASSERT_TRUE(range.ok) << range.text;
  const Json lines = Json::parse(range.text);
  EXPECT_EQ(lines["lines"], Json(std::vector<std::string>{ref[299998], ref[299999]}));
  EXPECT_EQ(lines["endLine"], 300005);

  Answer released = call("release_document", {{"path", p}});
  EXPECT_TRUE(released.ok);
  EXPECT_EQ(released.text, "null");
  auto g = lock_document_registry(ms.state.documents);
  EXPECT_TRUE(g->map().empty());
}

TEST_F(FileCommands, ErrorsAreOneString) {
  Answer missing = call("open_file", {{"path", dir.path("none.txt")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, R"("No such file or directory")");
  Answer bad = call("get_line_range", {{"path", "x"}, {"startLine", -1}, {"endLine", 2}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.text.find("startLine"), std::string::npos) << bad.text;

  const std::string huge = dir.file("huge.txt", "x\n");
  ASSERT_EQ(::truncate(huge.c_str(), 67108865), 0);
  Answer whole = call("read_document", {{"path", huge}});
  EXPECT_FALSE(whole.ok);
  EXPECT_NE(whole.text.find("file too large to load whole"), std::string::npos);
}

TEST_F(FileCommands, ReadDocumentReply) {
  const std::string p = dir.file("r.md", "# Title\r\n\r\ntext\r\n");
  Answer r = call("read_document", {{"path", p}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json j = Json::parse(r.text);
  EXPECT_EQ(j["text"], "# Title\n\ntext\n");
  EXPECT_EQ(j["lineEnding"], "CRLF");
  EXPECT_EQ(j["mixedLineEndings"], false);
  EXPECT_EQ(j["baseline"]["lossy"], false);
}

}  // namespace
}  // namespace zv
