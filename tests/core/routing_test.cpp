// The inbox's ready set, routing choices, second launches and further windows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "../support/temp_files.hpp"
#include "app.hpp"
#include "fake_app.hpp"
#include "open_files.hpp"
#include "state.hpp"

namespace zv {
namespace {

using testing::FakeApp;

// Builds a tab in which only the path varies; the position fields are zero and the mode is fixed,
// as these routing tests tell tabs apart by path.
TabState tab(std::optional<std::string> path) { return TabState{std::move(path), 0, 0, 0, "code"}; }

// Stands in for a window reporting its session: the entry under the label is replaced whole, so a
// second report for the same label would drop the first one's tabs. The lock is released on
// return, before any planning reads the states.
void report(AppState& s, const std::string& label, std::vector<std::optional<std::string>> paths) {
  std::vector<TabState> tabs;
  for (auto& p : paths) tabs.push_back(tab(p));
  auto states = s.window_states.lock();
  (*states)[label] = WindowState{std::move(tabs), 0};
}

// A window becomes ready by asking for its pending items, so this also empties the queue. Tests
// that want items waiting must queue them after this call, not before.
void make_ready(OpenFilesInbox& inbox, std::initializer_list<const char*> labels) {
  for (const char* l : labels) (void)take_pending_open_files(inbox, l);
}

// Flattens a plan into text such as "window-3:/held.txt main:/dir,/x", so that one comparison
// checks the windows, their order and the order of items within each.
std::string labels_of(const RoutingPlan& plan) {
  std::string s;
  for (const auto& d : plan.deliveries) {
    if (!s.empty()) s += ' ';
    s += d.label + ":";
    for (std::size_t i = 0; i < d.items.size(); ++i) s += (i ? "," : "") + d.items[i].path;
  }
  return s;
}

TEST(Inbox, TwoWindowsAskInTurn) {
  OpenFilesInbox inbox;
  // The lock taken here is a temporary that ends with the statement, which leaves the inbox free
  // for the calls below. The named lock further down is taken only after the last of those calls.
  inbox.content.lock()->pending_items = {OpenItem::file("/a"), OpenItem::folder("/b")};
  auto first = take_pending_open_files(inbox, "main");
  auto second = take_pending_open_files(inbox, "window-1");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(to_json_text(*first), R"([{"kind":"file","path":"/a"},{"kind":"folder","path":"/b"}])");
  // The first asker takes the whole queue, whichever window it is. The second gets an empty list,
  // not an error, and is still marked ready.
  EXPECT_EQ(to_json_text(*second), "[]");
  auto box = inbox.content.lock();
  EXPECT_EQ(box->ready_windows, (std::set<std::string>{"main", "window-1"}));
}

TEST(Inbox, AskingAgainGetsOnlyWhatWasQueuedSince) {
  OpenFilesInbox inbox;
  make_ready(inbox, {"main"});
  inbox.content.lock()->pending_items = {OpenItem::missing("/m")};
  auto again = take_pending_open_files(inbox, "main");
  ASSERT_TRUE(again);
  EXPECT_EQ(to_json_text(*again), R"([{"kind":"missing","path":"/m"}])");
  // Ready windows are a set, so asking twice leaves one entry for main.
  EXPECT_EQ(inbox.content.lock()->ready_windows.size(), 1u);
}

TEST(Inbox, CallerThatIsNoWindowIsRefusedAndNothingChanges) {
  OpenFilesInbox inbox;
  inbox.content.lock()->pending_items = {OpenItem::file("/a")};
  // An empty label stands for a caller that is no window. The refusal has to come before the queue
  // is drained, or the waiting item would be lost with nobody to receive it.
  auto r = take_pending_open_files(inbox, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "current webview is not a WebviewWindow");
  auto box = inbox.content.lock();
  EXPECT_EQ(box->pending_items.size(), 1u);
  EXPECT_TRUE(box->ready_windows.empty());
}

TEST(Inbox, ForgettingAWindowThatNeverAskedChangesNothing) {
  OpenFilesInbox inbox;
  make_ready(inbox, {"main"});
  inbox.content.lock()->pending_items = {OpenItem::file("/a")};
  // The first call names a label that was never in the set and must be harmless; the second
  // removes main, which was.
  forget_ready_window(inbox, "window-4");
  forget_ready_window(inbox, "main");
  auto box = inbox.content.lock();
  EXPECT_TRUE(box->ready_windows.empty());
  EXPECT_EQ(box->pending_items.size(), 1u);  // pending items are not touched
}

class Routing : public ::testing::Test {
 protected:
  AppState state;
  OpenFilesInbox inbox;

  // Takes a fresh snapshot of the tab paths on each call, so report() has to run before plan() for
  // its tabs to count.
  RoutingPlan plan(const std::string& focused, std::vector<OpenItem> items) {
    return plan_open_items(inbox, focused, take_tab_path_snapshot(state), std::move(items));
  }
};

// Items that no tab claims go to one target window, picked in three steps: the focused window if
// it is ready, else main if it is ready, else the smallest ready label.
TEST_F(Routing, TargetIsFocusedReadyThenMainThenSmallestLabel) {
  struct Case {
    std::vector<const char*> ready;
    std::string focused;
    std::string target;
  } cases[] = {
      {{"main", "window-2"}, "window-2", "window-2"},
      {{"main", "window-2"}, "window-5", "main"},  // focused window not ready yet
      {{"main", "window-2"}, "", "main"},
      {{"window-2", "window-10"}, "window-3", "window-10"},  // byte order
  };
  for (const auto& c : cases) {
    OpenFilesInbox box;
    for (const char* l : c.ready) (void)take_pending_open_files(box, l);
    // The empty snapshot and the folder item rule out a match by tab, so the target choice alone
    // decides the label.
    auto p = plan_open_items(box, c.focused, {}, {OpenItem::folder("/f")});
    ASSERT_EQ(p.deliveries.size(), 1u);
    EXPECT_EQ(p.deliveries[0].label, c.target) << c.focused;
  }
}

TEST_F(Routing, FileGoesToTheWindowWhoseTabsHoldIt) {
  make_ready(inbox, {"main", "window-2", "window-3"});
  // The tab without a path comes first here, and the search must pass over it to find /held.txt in
  // the next tab.
  report(state, "window-3", {std::nullopt, std::string("/held.txt")});
  report(state, "main", {std::string("/both.txt")});
  report(state, "window-2", {std::string("/both.txt")});
  // /both.txt is open in main and in window-2 and lands in main, the target, so a copy elsewhere
  // does not pull it away. /nobody.txt is in no tab and falls to the target as well.
  auto p = plan("main", {OpenItem::file("/held.txt"), OpenItem::folder("/dir"), OpenItem::file("/nobody.txt"),
                         OpenItem::file("/both.txt")});
  // window-3 first with its item, the target last with the rest in input order.
  EXPECT_EQ(labels_of(p), "window-3:/held.txt main:/dir,/nobody.txt,/both.txt");
}

// window-1 has a tab with the very path /x, yet neither item goes there: the kind is what keeps
// folders and missing paths out of the tab search.
TEST_F(Routing, FoldersAndMissingPathsAlwaysGoToTheTarget) {
  make_ready(inbox, {"main", "window-1"});
  report(state, "window-1", {std::string("/x")});
  auto p = plan("main", {OpenItem::folder("/x"), OpenItem::missing("/x")});
  EXPECT_EQ(labels_of(p), "main:/x,/x");
}

// A tab can hold a path that is not on disk yet, so the match must also work where there is no
// file to look up.
TEST_F(Routing, NewFileIsMatchedByPathToo) {
  make_ready(inbox, {"main", "window-1"});
  report(state, "window-1", {std::string("/new.md")});
  auto p = plan("main", {OpenItem::new_file("/new.md", "markdown", "Markdown")});
  EXPECT_EQ(labels_of(p), "window-1:/new.md");
}

// The tab says "/./f.txt" and the item is a symlink to the same file, so comparing the strings
// would find no match. The delivered item keeps the spelling it came with, link.txt, and is not
// rewritten to the tab's.
TEST_F(Routing, SameFileUnderAnotherSpellingReachesItsWindow) {
  const testing_support::TempDir tmp("zv-route");
  const std::string dir = tmp.path().string();
  testing_support::write_file(dir + "/f.txt", "x");
  ::symlink((dir + "/f.txt").c_str(), (dir + "/link.txt").c_str());
  make_ready(inbox, {"main", "window-2"});
  report(state, "window-2", {dir + "/./f.txt"});
  auto p = plan("main", {OpenItem::file(dir + "/link.txt"), OpenItem::file(dir + "/other.txt")});
  EXPECT_EQ(labels_of(p), "window-2:" + dir + "/link.txt main:" + dir + "/other.txt");
}

TEST_F(Routing, NoReadyWindowQueuesEverythingInOrder) {
  // Focus on main does not help, since main has not asked for its items yet. Planning itself moves
  // the items into the inbox, so the caller has nothing left to store.
  auto p = plan("main", {OpenItem::file("/a"), OpenItem::file("/b")});
  EXPECT_TRUE(p.queued);
  EXPECT_TRUE(p.deliveries.empty());
  auto box = inbox.content.lock();
  ASSERT_EQ(box->pending_items.size(), 2u);
  EXPECT_EQ(box->pending_items[0].path, "/a");
  EXPECT_EQ(box->pending_items[1].path, "/b");
}

TEST(RouteOpenItems, DeliversFocusingEachWindowBeforeItsEvent) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main", "window-2"};
  app.focused = "main";
  make_ready(ms.inbox, {"main", "window-2"});
  report(ms.state, "window-2", {std::string("/held")});
  route_open_items(app, ms.state, ms.inbox, {OpenItem::file("/held"), OpenItem::folder("/d")});
  // The log pins the interleaving: each window is focused just before its own event, and main, the
  // target, comes last, so it ends up with the focus.
  EXPECT_EQ(app.log, (std::vector<std::string>{"focus window-2", "emit_to window-2 open-files", "focus main",
                                               "emit_to main open-files"}));
  ASSERT_EQ(app.emits.size(), 2u);
  EXPECT_EQ(app.emits[0].payload, R"([{"kind":"file","path":"/held"}])");
  EXPECT_EQ(app.emits[1].payload, R"([{"kind":"folder","path":"/d"}])");
}

// The inbox still lists main as ready although the app has no such window. Focusing is skipped,
// the event is emitted all the same, and the item does not return to the queue.
TEST(RouteOpenItems, DeliveryToAVanishedWindowIsStillEmittedAndNotRequeued) {
  ManagedState ms;
  FakeApp app;  // no window exists any more
  make_ready(ms.inbox, {"main"});
  route_open_items(app, ms.state, ms.inbox, {OpenItem::file("/a")});
  EXPECT_TRUE(app.focus_calls.empty());
  ASSERT_EQ(app.emits.size(), 1u);
  EXPECT_EQ(app.emits[0].target, "main");
  EXPECT_TRUE(ms.inbox.content.lock()->pending_items.empty());
}

TEST(RouteOpenItems, EmptyListDoesNothing) {
  ManagedState ms;
  FakeApp app;
  // With the app ready and no window present, waiting items would open a window, so an empty list
  // has to stop before that decision.
  ms.inbox.app_ready = true;
  route_open_items(app, ms.state, ms.inbox, {});
  EXPECT_TRUE(app.log.empty());
}

// Opening a window does not hand over the items. In all three cases they stay queued with no event
// sent, until a page asks for them with take_pending_open_files.
TEST(RouteOpenItems, WaitingItemsOpenAWindowOnlyWhenReadyAndNoWindowExists) {
  struct Case {
    bool app_ready;
    std::vector<std::string> windows;
    bool opens;
  } cases[] = {
      {false, {}, false},        // during start-up: the page of main takes them
      {true, {"main"}, false},   // a page is still loading: items wait for it
      {true, {}, true},
  };
  for (const auto& c : cases) {
    ManagedState ms;
    FakeApp app;
    app.windows = c.windows;
    ms.inbox.app_ready = c.app_ready;
    route_open_items(app, ms.state, ms.inbox, {OpenItem::file("/a")});
    EXPECT_EQ(app.created.size(), c.opens ? 1u : 0u);
    EXPECT_TRUE(app.emits.empty());
    EXPECT_EQ(ms.inbox.content.lock()->pending_items.size(), 1u);
    if (c.opens) {
      EXPECT_EQ(app.created[0], std::make_pair(std::string("window-1"), std::string("index.html")));
      // The counter starts at 1 and a created window adds one, giving 2 even though the fake app
      // had no windows. It is kept apart from the app's own window list.
      EXPECT_EQ(ms.state.open_windows.load(), 2u);
    }
  }
}

TEST(Launch, SetupQueuesLaunchItemsAndReadyEventMarksTheInbox) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main"};
  // Setup runs before a page has asked, so both folders are queued and no event is sent. app_ready
  // turns true only with the later ready event, and the queue outlives that step.
  setup_app(app, ms, {"zorvane", "/", "/tmp"}, "/");
  EXPECT_TRUE(app.emits.empty());
  EXPECT_FALSE(ms.inbox.app_ready.load());
  on_run_ready(app, ms);
  EXPECT_TRUE(ms.inbox.app_ready.load());
  auto taken = take_pending_open_files(ms.inbox, "main");
  ASSERT_TRUE(taken);
  EXPECT_EQ(to_json_text(*taken), R"([{"kind":"folder","path":"/"},{"kind":"folder","path":"/tmp"}])");
}

TEST(Launch, FreshStateHasItsInitialValues) {
  ManagedState ms;
  // Numbering starts at 1 because the first window is called main, so the first further window
  // becomes window-1. That first window is already counted as open.
  EXPECT_EQ(ms.state.next_window_number.load(), 1u);
  EXPECT_EQ(ms.state.open_windows.load(), 1u);
  EXPECT_FALSE(ms.state.quitting.load());
  EXPECT_TRUE(ms.state.window_states.lock()->empty());
  EXPECT_FALSE(ms.inbox.app_ready.load());
  EXPECT_FALSE(ms.manager.install_at_exit.load());
}

// Arguments that are all options or empty yield no items, so the second launch counts as a plain
// request for a window, the same as the program name alone.
TEST(SecondInstance, WithoutPathsOpensAnEmptyWindow) {
  for (std::vector<std::string> argv : {std::vector<std::string>{"zorvane"},
                                        std::vector<std::string>{"zorvane", "-x", ""}}) {
    ManagedState ms;
    FakeApp app;
    app.windows = {"main"};
    on_second_instance(app, ms, argv, "/");
    ASSERT_EQ(app.created.size(), 1u);
    EXPECT_EQ(app.created[0], std::make_pair(std::string("window-1"), std::string("index.html")));
  }
}

TEST(SecondInstance, PathReachesTheReadyWindowHoldingIt) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main", "window-2"};
  app.focused = "main";
  ms.inbox.app_ready = true;
  make_ready(ms.inbox, {"main", "window-2"});
  const testing_support::TempDir tmp("zv-second");
  const std::string dir = tmp.path().string();
  testing_support::write_file(dir + "/held.txt", "x");
  report(ms.state, "window-2", {dir + "/held.txt"});
  // "held.txt" is joined onto the second launch's own folder, giving the path that window-2
  // reported. That match wins over main, which has the focus.
  on_second_instance(app, ms, {"zorvane", "held.txt"}, dir);
  ASSERT_EQ(app.emits.size(), 1u);
  EXPECT_EQ(app.emits[0].target, "window-2");
  EXPECT_EQ(app.emits[0].payload, R"([{"kind":"file","path":")" + dir + R"(/held.txt"}])");
  EXPECT_EQ(app.focus_calls, std::vector<std::string>{"window-2"});
  EXPECT_TRUE(app.created.empty());
}

// main exists but has not asked yet, so the item is queued. No second window opens, because the
// loading page will collect the item itself.
TEST(SecondInstance, FileWhileThePageIsStillLoadingWaits) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main"};
  ms.inbox.app_ready = true;
  on_second_instance(app, ms, {"zorvane", "/tmp"}, "/");
  EXPECT_TRUE(app.created.empty());
  EXPECT_TRUE(app.emits.empty());
  auto taken = take_pending_open_files(ms.inbox, "main");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 1u);
}

TEST(FurtherWindows, LabelsCountUpAndCarryTheRestoreIndex) {
  AppState state;
  FakeApp app;
  auto a = open_new_window(app, state, 2);
  auto b = open_new_window(app, state, std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(to_json_text(*a), "\"window-1\"");
  EXPECT_EQ(to_json_text(*b), "\"window-2\"");
  EXPECT_EQ(app.created[0].second, "index.html?restoreWindow=2");
  EXPECT_EQ(app.created[1].second, "index.html");
  EXPECT_EQ(state.open_windows.load(), 3u);
  // Index 0 is a real restore index and must appear in the address; only an absent index leaves
  // the query out.
  EXPECT_EQ(editor_page_address(0), "index.html?restoreWindow=0");
}

// Numbers 1 and 2 are in use, so the counter moves on to 3 and is left at 4. A label the app
// already has is never handed out again here.
TEST(FurtherWindows, ALabelInUseIsSkipped) {
  AppState state;
  FakeApp app;
  app.windows = {"main", "window-1", "window-2"};
  auto label = open_editor_window(app, state, std::nullopt);
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, "window-3");
  EXPECT_EQ(state.next_window_number.load(), 4u);
}

// The failed attempt consumes number 1 but must not raise the open count, which would then include
// a window that does not exist. The next success is window-2.
TEST(FurtherWindows, ShellFailureIsReportedAndUsesUpTheNumber) {
  AppState state;
  FakeApp app;
  app.create_error = "cannot create window";
  auto r = open_new_window(app, state, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot create window");
  EXPECT_EQ(state.open_windows.load(), 1u);
  app.create_error.clear();
  auto next = open_editor_window(app, state, std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "window-2");
}

}  // namespace
}  // namespace zv
