// The session file: its exact text, the order of windows, pruning, the
// reading rules, what each restored tab says about its file, and a write that
// never leaves a broken file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/fake_app.hpp"
#include "../support/temp_xdg.hpp"
#include "commands/app_commands.hpp"
#include "commands/session_commands.hpp"
#include "platform/app_files.hpp"
#include "session.hpp"
#include "state.hpp"
#include "util/strict_json.hpp"
#include "window_lifecycle.hpp"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

using testing_support::read_file;
using testing_support::write_file;

// Private XDG folders, so app_data_dir points into a fresh folder.
class SessionFiles : public ::testing::Test {
 protected:
  // Creates only the config root, so a test that needs the Zorvane folder before anything is saved
  // has to make it.
  void SetUp() override { fs::create_directories(root_); }
  fs::path file() const { return root_ / "Zorvane" / "session.json"; }
  void put(std::string_view text) { write_file(file(), text); }

  // The order of these members matters: env_ and root_ are built from xdg_, so it must be declared
  // first. Destruction runs in reverse, so env_ is gone before xdg_ is.
  testing_support::TempXdg xdg_;
  testing_support::ScopedEnv env_{xdg_.environment()};
  const fs::path root_ = xdg_.dirs.config_home;
};

TabState tab(std::optional<std::string> path, std::uint64_t line = 1, std::uint64_t col = 1, double top = 0,
             std::string mode = "plaintext") {
  return TabState{std::move(path), line, col, top, std::move(mode)};
}

TEST_F(SessionFiles, NoStoredStatesWritesThreeLines) {
  AppState s;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(save_session(app, s));
  EXPECT_EQ(read_file(file()), "{\n  \"windows\": []\n}");
}

// Pins the text byte for byte, including the key order. A tab without a path is written as null, a
// whole scroll offset keeps its decimal as 0.0, and an active index of 7 is stored unchanged
// although there are two tabs.
TEST_F(SessionFiles, TheIndentedFormOfAWindow) {
  AppState s;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(store_window_state(s, "main", {tab("/a.md", 3, 4, 12.5, "markdown"), tab(std::nullopt)}, 7));
  ASSERT_TRUE(save_session(app, s));
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"windows\": [\n"
            "    {\n"
            "      \"tabs\": [\n"
            "        {\n"
            "          \"path\": \"/a.md\",\n"
            "          \"cursorLine\": 3,\n"
            "          \"cursorColumn\": 4,\n"
            "          \"scrollTop\": 12.5,\n"
            "          \"mode\": \"markdown\"\n"
            "        },\n"
            "        {\n"
            "          \"path\": null,\n"
            "          \"cursorLine\": 1,\n"
            "          \"cursorColumn\": 1,\n"
            "          \"scrollTop\": 0.0,\n"
            "          \"mode\": \"plaintext\"\n"
            "        }\n"
            "      ],\n"
            "      \"activeTabIndex\": 7\n"
            "    }\n"
            "  ]\n"
            "}");
}

// The open windows and the stored states are listed in two different orders, and neither is the
// expected one, so the result must come from sorting. By bytes window-10 precedes window-2,
// because '1' is less than '2'.
TEST_F(SessionFiles, MainFirstThenLabelsByBytes) {
  AppState s;
  FakeApp app;
  app.windows = {"window-2", "main", "window-10"};
  for (const char* label : {"window-2", "window-10", "main"})
    ASSERT_TRUE(store_window_state(s, label, {tab(std::string("/") + label)}, 0));
  ASSERT_TRUE(save_session(app, s));
  auto parsed = parse_session_text(read_file(file()));
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::string> order;
  // The file holds no labels, so each window carries its label as the path of its tab.
  for (auto& w : parsed->windows) order.push_back(*w.tabs[0].path);
  EXPECT_EQ(order, (std::vector<std::string>{"/main", "/window-10", "/window-2"}));

  const std::vector<std::pair<std::string, std::string>> before = {
      {"main", "a"}, {"main", "main"}, {"a", "main"}, {"window-1", "window-10"}, {"window-10", "window-1"}};
  // A label does not come before itself, as a strict ordering for sorting requires, and a prefix
  // such as window-1 comes before the longer window-10.
  const std::vector<bool> expected = {true, false, false, true, false};
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(session_label_before(before[i].first, before[i].second), expected[i])
        << before[i].first << " before " << before[i].second;
}

// window-1 has a stored state but is not among the open windows. A normal save drops it from the
// file and also from window_states in memory, so a later save cannot bring it back; with quitting
// set, both keep it.
TEST_F(SessionFiles, VanishedWindowsArePrunedOutsideAQuitAndKeptDuringOne) {
  for (bool quitting : {false, true}) {
    AppState s;
    FakeApp app;
    app.windows = {"main"};
    ASSERT_TRUE(store_window_state(s, "main", {tab("/kept")}, 0));
    ASSERT_TRUE(store_window_state(s, "window-1", {tab("/gone")}, 0));
    s.quitting = quitting;
    ASSERT_TRUE(save_session(app, s));
    auto parsed = parse_session_text(read_file(file()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->windows.size(), quitting ? 2u : 1u) << "quitting " << quitting;
    EXPECT_EQ(s.window_states.lock()->count("window-1"), quitting ? 1u : 0u) << "the pruning lasts";
  }
}

// Each record may be an object or an array of its fields in order. Unknown object keys are ignored
// and path may be left out, but a missing mode, a repeated key, an extra array element or a byte
// order mark is refused. scrollTop may be written as an integer, whereas activeTabIndex may not be
// written as 1.0.
TEST_F(SessionFiles, ReadingRules) {
  const std::string tab5 = R"({"path":"/p","cursorLine":1,"cursorColumn":2,"scrollTop":3,"mode":"code"})";
  struct Case {
    std::string text;
    bool ok;
    std::string why;  // part of the error, or "" to skip
  };
  // In the all-array row the brackets open, from outside in, the session, its window list, one
  // window, that window's tab list and one tab; the 0 after the tab list is the active index.
  const std::vector<Case> cases = {
      {R"({"windows":[]})", true, ""},
      {R"({"windows":[],"extra":1})", true, ""},
      {R"([[]])", true, ""},
      {R"([[[[["/p",1,2,3.5,"code"]],0]]])", true, ""},
      {R"({"windows":[{"tabs":[)" + tab5 + R"(],"activeTabIndex":0,"label":"main"}]})", true, ""},
      {R"({"windows":[{"tabs":[{"cursorLine":1,"cursorColumn":1,"scrollTop":0,"mode":"code","x":[]}],"activeTabIndex":0}]})",
       true, ""},
      {"  \n{\"windows\":[]}\n\t", true, ""},
      {"[]", false, "invalid length 0"},
      {R"([[],1])", false, "invalid length 2"},
      {R"({"windows":[],"windows":[]})", false, "duplicate field `windows`"},
      {R"({})", false, "missing field `windows`"},
      {R"({"windows":[{"tabs":[]}]})", false, "missing field `activeTabIndex`"},
      {R"({"windows":[{"tabs":[{"path":"/p","cursorLine":1,"cursorColumn":1,"scrollTop":0}],"activeTabIndex":0}]})",
       false, "missing field `mode`"},
      {R"({"windows":[{"tabs":[],"activeTabIndex":-1}]})", false, "invalid"},
      {R"({"windows":[{"tabs":[],"activeTabIndex":1.0}]})", false, "invalid"},
      {R"([[[[["/p",1,2,3,"code","extra"]],0]]])", false, "invalid length 6"},
      {"\xEF\xBB\xBF{\"windows\":[]}", false, ""},
      {"", false, ""},
      {"   ", false, ""},
      {R"({"windows":[]} x)", false, ""},
      {"{\"windows\":[{\"tabs\":[{\"path\":\"\xff\",\"cursorLine\":1,\"cursorColumn\":1,\"scrollTop\":0,\"mode\":\"c\"}],"
       "\"activeTabIndex\":0}]}",
       false, "UTF-8"},
  };
  for (const Case& c : cases) {
    put(c.text);
    AppState s;
    auto r = load_session(s, "main");
    EXPECT_EQ(r.ok(), c.ok) << c.text << " → " << (r ? to_json_text(*r) : r.error());
    // Rows with an empty reason check just that the load fails, not what the error says.
    if (!c.ok && !c.why.empty() && !r.ok()) {
      EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    }
  }
}

// Only absence counts as an empty session. Something at that path which cannot be read as a file,
// here a folder, must come back as an error and not pass for a first start.
TEST_F(SessionFiles, MissingFileOrFolderIsAnEmptySessionAndAFolderIsAnError) {
  AppState s;
  auto none = load_session(s, "main");
  ASSERT_TRUE(none);
  EXPECT_EQ(to_json_text(*none), R"({"windows":[]})");
  fs::create_directories(file());
  auto dir = load_session(s, "main");
  EXPECT_FALSE(dir);
}

// Nothing ever opens the other end of this FIFO, so an ordinary blocking open would hang the test.
// Both calls have to return an error, and the save must not rename a regular file over the FIFO.
TEST_F(SessionFiles, AFifoAsSessionFileNeitherBlocksNorIsReplaced) {
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  AppState s;
  FakeApp app;
  app.windows = {"main"};
  EXPECT_FALSE(load_session(s, "main"));
  EXPECT_FALSE(save_session(app, s));
  EXPECT_TRUE(fs::is_fifo(file()));
}

// A tab without a path counts as existing, since there is no file to miss; a regular file counts
// too, while a folder or a deleted file does not. The index 7 also passes through loading without
// being clamped to the two tabs.
TEST_F(SessionFiles, ExistsPerTabAndTheActiveIndexKeptAsStored) {
  fs::create_directories(root_ / "folder");
  write_file(root_ / "here.txt", "x");
  const std::string here = (root_ / "here.txt").string();
  const std::string folder = (root_ / "folder").string();
  const std::string deleted = (root_ / "deleted.txt").string();
  AppState s;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(store_window_state(s, "main", {tab(std::nullopt), tab(here)}, 7));
  ASSERT_TRUE(store_window_state(s, "window-1", {tab(folder), tab(deleted)}, 0));
  // window-1 has to be listed as open before the save, or its entry would be pruned.
  app.windows.push_back("window-1");
  ASSERT_TRUE(save_session(app, s));
  auto r = load_session(s, "main");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_json_text(*r),
            R"({"windows":[{"tabs":[{"path":null,"cursorLine":1,"cursorColumn":1,"scrollTop":0.0,"mode":"plaintext","exists":true},)"
            R"({"path":")" + here + R"(","cursorLine":1,"cursorColumn":1,"scrollTop":0.0,"mode":"plaintext","exists":true}],"activeTabIndex":7},)"
            R"({"tabs":[{"path":")" + folder + R"(","cursorLine":1,"cursorColumn":1,"scrollTop":0.0,"mode":"plaintext","exists":false},)"
            R"({"path":")" + deleted + R"(","cursorLine":1,"cursorColumn":1,"scrollTop":0.0,"mode":"plaintext","exists":false}],"activeTabIndex":0}]})");
}

// A missing path key reads the same as a null one. The exponent form 1e3 is a valid scroll offset
// and loads as 1000.
TEST_F(SessionFiles, ATabWithoutPathKeyLoadsAsNoPath) {
  put(R"({"windows":[{"tabs":[{"cursorLine":2,"cursorColumn":3,"scrollTop":1e3,"mode":"code"}],"activeTabIndex":0}]})");
  AppState s;
  auto r = load_session(s, "main");
  ASSERT_TRUE(r);
  const Json& t = (*r)["windows"][0]["tabs"][0];
  EXPECT_TRUE(t["path"].is_null());
  EXPECT_EQ(t["exists"], true);
  EXPECT_EQ(t["scrollTop"], 1000.0);
}

// A report is taken only from an open editor window, and the offset may be negative but not
// infinite or NaN, which JSON numbers cannot express.
TEST(WindowReports, OnlyFromEditorWindowsAndWithFiniteScrollOffsets) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main", "window-1"};
  struct Case {
    std::string label;
    double top;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"main", 10, true},
      {"window-1", -3.5, true},
      {"window-9", 0, false},
      {"zorvane-export-1", 0, false},
      {"", 0, false},
      {"main", std::numeric_limits<double>::infinity(), false},
      {"main", -std::numeric_limits<double>::infinity(), false},
      {"main", std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the size checked below counts this report alone.
    ms.state.window_states.lock()->clear();
    // The tested offset sits on the second tab, so a check of the first tab alone would miss it,
    // and a refusal must not leave the valid first tab stored.
    auto r = report_window_state_command(app, ms, c.label, {tab("/a"), tab("/b", 1, 1, c.top)}, 0);
    EXPECT_EQ(r.ok(), c.ok) << c.label << " " << c.top;
    EXPECT_EQ(ms.state.window_states.lock()->size(), c.ok ? 1u : 0u) << "nothing stored when refused";
  }
}

// "main" reads the session, then rewrites the file before a further window's
// page asks: that window still restores the session as "main" read it.
TEST_F(SessionFiles, AFurtherWindowRestoresTheSessionMainRead) {
  put(R"({"windows":[{"tabs":[["/m",1,1,0,"code"]],"activeTabIndex":0},{"tabs":[["/w",5,6,0,"code"]],"activeTabIndex":0}]})");
  ManagedState ms;
  FakeApp app;
  app.windows = {"main"};
  // This load has to come before the save below, because it supplies the session that window-1 is
  // given later.
  auto first = load_session_command(ms, "main");
  ASSERT_TRUE(first);
  // The 1 is the position of a stored window, counted from 0, so it refers to the entry with /w.
  // The label window-1 is made separately and merely happens to have the same number.
  auto label = open_new_window_command(app, ms, 1);
  ASSERT_TRUE(label);
  ASSERT_EQ(*label, "window-1");
  ASSERT_TRUE(store_window_state(ms.state, "main", {tab("/m")}, 0));
  ASSERT_TRUE(save_session_command(app, ms));  // window-1 has not reported: only main's entry is left

  auto theirs = load_session_command(ms, "window-1");
  ASSERT_TRUE(theirs);
  // The whole session is compared, both windows included, although the file now holds one.
  EXPECT_EQ(*theirs, *first);
  // Once only: a reload of that window reads the file as it is now.
  auto again = load_session_command(ms, "window-1");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["windows"].size(), 1u);
  // A window opened without a stored entry gets no copy.
  ASSERT_TRUE(open_new_window_command(app, ms, std::nullopt));
  auto plain = load_session_command(ms, "window-2");
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["windows"].size(), 1u);
}

// The write under a full disk (a file-size limit makes the write fail
// part-way) leaves the old file whole and no temporary file behind.
TEST_F(SessionFiles, AFailedWriteKeepsTheOldFile) {
  const std::string old = "{\n  \"windows\": []\n}";
  put(old);
  // The file-size limit and the signal setting apply to a whole process, so they are set in a
  // child and the test runner keeps its own.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ ends the process when the limit is passed. With the signal ignored, the
    // write fails with EFBIG instead, and save_session gets to handle the error.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {64, 64};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    AppState s;
    FakeApp app;
    app.windows = {"main"};
    std::vector<TabState> tabs;
    // Fifty tabs take far more than the 64 bytes allowed, so the write cannot complete.
    for (int i = 0; i < 50; ++i) tabs.push_back(tab("/some/long/path/" + std::to_string(i)));
    (void)store_window_state(s, "main", tabs, 0);
    auto r = save_session(app, s);
    // Exit code 0 means the save went through, 3 that it failed with the expected words, and 4
    // that it failed with others. _Exit skips destructors and the test framework's shutdown, so
    // the child does not tear down the folders that the parent still has to inspect.
    std::_Exit(r ? 0 : (r.error().find("File too large") != std::string::npos ? 3 : 4));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the save reports the system's error";
  EXPECT_EQ(read_file(file()), old);
  std::size_t entries = 0;
  // Adds one for each entry other than session.json, so a leftover under whatever name is counted.
  for (auto& e : fs::directory_iterator(file().parent_path())) entries += e.path() != file();
  EXPECT_EQ(entries, 0u) << "the temporary file is removed";
}

// Killed after writing its temporary file, before the rename: the old file
// is still the whole old file.
TEST_F(SessionFiles, AKillDuringTheWriteKeepsTheOldFile) {
  const std::string old = "{\n  \"windows\": []\n}";
  put(old);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The replacement is a megabyte of x, which is not session text, so if even a part of it reached
  // the file the comparison below would fail. Should the callback not run, the child exits
  // normally and the WIFSIGNALED check reports it.
  if (pid == 0) {
    (void)platform::replace_file_atomically(file().string(), std::string(1 << 20, 'x'),
                                            [](const std::string&) { ::raise(SIGKILL); });
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file(file()), old);
  auto parsed = parse_session_text(read_file(file()));
  EXPECT_TRUE(parsed);
}

// A rename onto the link's own path would put a regular file in its place and leave the target
// reading "old". The save therefore has to follow the link and replace the file it points to.
TEST_F(SessionFiles, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
  fs::create_directories(file().parent_path());
  const fs::path target = root_ / "real-session.json";
  write_file(target, "old");
  fs::create_symlink(target, file());
  AppState s;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(save_session(app, s));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(target), "{\n  \"windows\": []\n}");
}

TEST_F(SessionFiles, AnUnwritableFolderReportsTheSystemsWords) {
  // Root is not held back by permission bits, so the save would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::create_directories(file().parent_path());
  // Read and execute without write lets the folder be entered and listed, but no file can be
  // created in it, so the save fails even before there is an old file to replace.
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  AppState s;
  FakeApp app;
  auto r = save_session(app, s);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Permission denied"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace zv
