// Opening with the desktop: a folder and a file reach the desktop's default
// handler, which here is a test handler registered in private XDG folders
// that records what it was asked to open.
#include "shell/shell_open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../support/temp_files.hpp"

namespace fs = std::filesystem;
using zv::shell::shell_open;
using zv::testing_support::read_file;
using zv::testing_support::write_file;

namespace {

// One set of folders per process: the desktop library reads them once.
class ShellOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zv-shell-open-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "config");
    record_ = root_ / "opened.txt";
    const fs::path handler = root_ / "handler.sh";
    write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record_.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    write_file(root_ / "data" / "applications" / "zv-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + handler.string() +
                   " %u\nMimeType=inode/directory;text/plain;application/octet-stream;\n");
    write_file(root_ / "config" / "mimeapps.list",
               "[Default Applications]\ninode/directory=zv-test-opener.desktop\ntext/plain=zv-test-opener.desktop\n"
               "application/octet-stream=zv-test-opener.desktop\n");
    // Set before the first desktop call of this process (each test runs alone).
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ((root_ / "data").string() + ":/usr/share").c_str(), 1);
    // No session bus: the file manager's interface is out of reach, so
    // folders take the default handler too.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    fs::create_directories(root_ / "folder");
    write_file(root_ / "notes.txt", "hello\n");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void SetUp() override { fs::remove(record_); }
  // What the handler was asked to open, once it has run.
  std::string opened(std::size_t lines) {
    for (int i = 0; i < 100; ++i) {
      std::string text = read_file(record_);
      if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(lines)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(record_);
  }

  static inline fs::path root_;
  static inline fs::path record_;
};

TEST_F(ShellOpen, AFolderAndAFileGoToTheDefaultHandler) {
  ASSERT_TRUE(shell_open((root_ / "folder").string()));
  EXPECT_EQ(opened(1), (root_ / "folder").string() + "\n");
  ASSERT_TRUE(shell_open((root_ / "notes.txt").string()));
  EXPECT_EQ(opened(2), (root_ / "folder").string() + "\n" + (root_ / "notes.txt").string() + "\n");
}

TEST_F(ShellOpen, ARelativeFolderIsMadeAbsoluteAgainstTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  auto r = shell_open("folder");
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(opened(1), (root_ / "folder").string() + "\n");
}

TEST_F(ShellOpen, FailuresAreTheSystemsWordsAndOpenNothing) {
  struct Case {
    std::string target;
    std::string words;
  };
  const std::vector<Case> cases = {
      {(root_ / "missing").string(), "No such file or directory"},
      {"missing-relative-name", "No such file or directory"},
      {std::string("/tmp/a\0b", 8), "NUL"},
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = shell_open(c.target);
    ASSERT_FALSE(r) << c.target;
    EXPECT_NE(r.error().find(c.words), std::string::npos) << r.error();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(ShellOpen, AUriGoesToTheDesktopAsItIs) {
  // No handler for this scheme: the desktop's refusal comes back as the error.
  auto r = shell_open("zv-no-such-scheme:anything");
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
