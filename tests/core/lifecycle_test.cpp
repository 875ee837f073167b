// Window destruction, the open-window count, quit and its cancellation.
#include <gtest/gtest.h>

#include "app.hpp"
#include "fake_app.hpp"
#include "open_files.hpp"
#include "state.hpp"
#include "window_lifecycle.hpp"

namespace zv {
namespace {

using testing::FakeApp;

// Stores a state with one tab for the label. The assertion ends this helper alone; the calling
// test would go on.
void report(AppState& s, const std::string& label) {
  ASSERT_TRUE(store_window_state(s, label, {TabState{std::string("/f"), 1, 2, 3.5, "code"}}, 0));
}

// The lock is released when the expression ends, so this can be called between program calls that
// lock the states themselves.
bool has_state(AppState& s, const std::string& label) { return s.window_states.lock()->count(label) > 0; }

// The count includes main from the start, so opening one window makes it 2 and destroying main
// leaves 1. The program must end when the count reaches 0, whichever window was first.
TEST(WindowDestroyed, ClosingMainWithAnotherWindowOpenKeepsRunningThenTheLastEnds) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(open_editor_window(app, ms.state, std::nullopt));
  (void)take_pending_open_files(ms.inbox, "main");
  report(ms.state, "main");

  // The fake does not remove windows by itself. Tests set the list to what the shell would still
  // report before they announce the destruction.
  app.windows = {"window-1"};
  on_window_destroyed(app, ms, "main");
  EXPECT_EQ(ms.state.open_windows.load(), 1u);
  EXPECT_FALSE(app.exit_code);
  EXPECT_FALSE(has_state(ms.state, "main"));
  EXPECT_TRUE(ms.inbox.content.lock()->ready_windows.empty());

  app.windows.clear();
  on_window_destroyed(app, ms, "window-1");
  EXPECT_EQ(ms.state.open_windows.load(), 0u);
  // Stops the test if no exit was asked for, since the optional is dereferenced next.
  ASSERT_TRUE(app.exit_code);
  EXPECT_EQ(*app.exit_code, 0);
}

// Each label is given a ready mark and a state first, so both outcomes are visible: an editor
// window loses them and lowers the count, an export window leaves all three untouched.
TEST(WindowDestroyed, ExportWindowsAreNeitherCountedNorTracked) {
  struct Case {
    std::string label;
    bool is_export;
  } cases[] = {
      {"zorvane-export-1-2", true},
      {"zorvane-export-", true},
      {"zorvane-export", false},  // shorter than the prefix: an editor window
      {"zorvane-", false},
      {"main", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_export_window(c.label), c.is_export) << c.label;
    ManagedState ms;
    FakeApp app;
    // Starts at 2 so that a counted window leaves 1 and the end of the program does not come into
    // play.
    ms.state.open_windows = 2;
    (void)take_pending_open_files(ms.inbox, c.label);
    report(ms.state, c.label);
    on_window_destroyed(app, ms, c.label);
    EXPECT_EQ(ms.state.open_windows.load(), c.is_export ? 2u : 1u) << c.label;
    EXPECT_EQ(ms.inbox.content.lock()->ready_windows.count(c.label), c.is_export ? 1u : 0u) << c.label;
    EXPECT_EQ(has_state(ms.state, c.label), c.is_export) << c.label;
  }
}

// Starting a quit sets the flag and sends close requests in the shell's order; the flag has to
// stay set while windows decide whether to close.
TEST(Quit, StartingAQuitAsksEveryWindowToClose) {
  AppState state;
  FakeApp app;
  app.windows = {"main", "window-1"};
  start_quit(app, state);
  EXPECT_TRUE(state.quitting.load());
  EXPECT_EQ(app.close_requests, (std::vector<std::string>{"main", "window-1"}));
  EXPECT_FALSE(app.exit_code);  // nothing is destroyed here
}

// States are kept during a quit because the session is saved from them. Once the quit is
// cancelled, main is really gone, so its state has to go as well.
TEST(Quit, OneWindowClosesTheOtherCancels) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(open_editor_window(app, ms.state, std::nullopt));
  report(ms.state, "main");
  report(ms.state, "window-1");
  start_quit(app, ms.state);

  app.windows = {"window-1"};
  on_window_destroyed(app, ms, "main");
  EXPECT_TRUE(has_state(ms.state, "main"));  // kept while the quit runs

  // Clears the flag and then leaves only states whose window is still in the shell's list, here
  // window-1. The count is not changed, as destroying main had already lowered it to 1.
  ASSERT_TRUE(quit_cancelled(app, ms.manager, ms.state));
  EXPECT_FALSE(ms.state.quitting.load());
  EXPECT_FALSE(has_state(ms.state, "main"));
  EXPECT_TRUE(has_state(ms.state, "window-1"));
  EXPECT_EQ(ms.state.open_windows.load(), 1u);
  EXPECT_TRUE(app.emits.empty());  // no update was marked
  EXPECT_FALSE(app.exit_code);
}

// Without a cancellation nothing is dropped, so at exit the states still describe both windows
// although neither exists any more.
TEST(Quit, EveryWindowClosingKeepsAllStatesUntilExit) {
  ManagedState ms;
  FakeApp app;
  app.windows = {"main"};
  ASSERT_TRUE(open_editor_window(app, ms.state, std::nullopt));
  report(ms.state, "main");
  report(ms.state, "window-1");
  start_quit(app, ms.state);
  app.windows = {"window-1"};
  on_window_destroyed(app, ms, "main");
  app.windows.clear();
  on_window_destroyed(app, ms, "window-1");
  EXPECT_TRUE(has_state(ms.state, "main"));
  EXPECT_TRUE(has_state(ms.state, "window-1"));
  ASSERT_TRUE(app.exit_code);
  EXPECT_EQ(*app.exit_code, 0);
}

// The event goes out only if an update was marked for installing at exit. Its payload repeats
// whether the update is already installed, so both values are tried.
TEST(Quit, CancelAfterAMarkedUpdateClearsTheMarkAndTellsEveryWindow) {
  for (bool installed : {false, true}) {
    ManagedState ms;
    FakeApp app;
    app.windows = {"main"};
    ms.manager.install_at_exit = true;
    ms.manager.downloaded.installed = installed;
    ms.state.quitting = true;
    ASSERT_TRUE(quit_cancelled(app, ms.manager, ms.state));
    EXPECT_FALSE(ms.manager.install_at_exit.load());
    ASSERT_EQ(app.emits.size(), 1u);
    EXPECT_EQ(app.emits[0].target, "");
    EXPECT_EQ(app.emits[0].event, "update-restart-cancelled");
    EXPECT_EQ(app.emits[0].payload, installed ? R"({"installed":true})" : R"({"installed":false})");
    // A second cancel has no mark left to clear.
    ASSERT_TRUE(quit_cancelled(app, ms.manager, ms.state));
    EXPECT_EQ(app.emits.size(), 1u);
  }
}

// The fake lists no windows, so no stored state matches a living one and both are removed.
TEST(Quit, CancelWithNoWindowDropsEveryState) {
  AppState state;
  UpdateManager manager;
  FakeApp app;
  report(state, "main");
  report(state, "window-9");
  ASSERT_TRUE(quit_cancelled(app, manager, state));
  EXPECT_TRUE(state.window_states.lock()->empty());
}

// A report replaces the earlier one as a whole and is not merged with it. Neither the label nor
// the index is checked: 7 is kept although the tab list is empty.
TEST(WindowState, SecondReportReplacesTheFirstAndEmptyTabsAreStored) {
  AppState state;
  ASSERT_TRUE(store_window_state(state, "main", {TabState{std::string("/a"), 0, 0, 0, "code"}}, 0));
  ASSERT_TRUE(store_window_state(state, "main", {}, 7));
  ASSERT_TRUE(store_window_state(state, "no-such-window", {}, 0));  // stored as sent
  auto states = state.window_states.lock();
  ASSERT_EQ(states->size(), 2u);
  EXPECT_TRUE(states->at("main").tabs.empty());
  EXPECT_EQ(states->at("main").active_tab_index, 7u);
}

// The same call has two outcomes, decided by the quitting flag alone: it erases the state when the
// flag is clear and leaves it when the flag is set.
TEST(WindowState, DestroyedOutsideAQuitDropsItsState) {
  AppState state;
  report(state, "window-1");
  forget_window_state(state, "window-1");
  EXPECT_FALSE(has_state(state, "window-1"));
  report(state, "window-1");
  state.quitting = true;
  forget_window_state(state, "window-1");
  EXPECT_TRUE(has_state(state, "window-1"));
}

}  // namespace
}  // namespace zv
