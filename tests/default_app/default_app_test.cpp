// The compiled-in file types and their strict reading, the freedesktop
// default-app lookup and writing in private XDG folders, and the two
// commands through the real command table.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/dispatch_call.hpp"
#include "../support/temp_xdg.hpp"
#include "default_app.hpp"
#include "file_types.hpp"
#include "platform/mimeapps.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempXdg;
using testing_support::write_file;

// A desktop entry named name under dir's applications folder.
void add_app(const std::string& dir, const std::string& id, const std::string& name) {
  // The id is the file name with its .desktop suffix, the same string the mimeapps lists put after
  // the equals sign. The name is what the status rows report as currentApp.
  write_file(fs::path(dir) / "applications" / id, "[Desktop Entry]\nType=Application\nName=" + name + "\n");
}

TEST(FileTypes, CompiledListIsValidAndOffersFiveTypes) {
  // Ties the compiled text to the JSON in the source tree byte for byte, so a change to one that
  // doesn't reach the other fails here.
  EXPECT_EQ(compiled_file_types(), read_file(fs::path(ZV_SOURCE_DIR) / "file-types.json"));
  auto all = read_file_types(compiled_file_types());
  ASSERT_TRUE(all) << all.error();
  // The size, the ends and the indexes below pin the order of the JSON. A type added or moved
  // there has to be followed up here.
  ASSERT_EQ(all->size(), 34u);
  EXPECT_EQ(all->front().id, "plain-text");
  EXPECT_EQ(all->back().id, "docs");
  std::vector<std::string> ids, primary;
  // The list holds 34 types but just five are offered for choosing, in list order. The status rows
  // further down follow that same order.
  for (const auto& t : load_offered_file_types()) {
    ids.push_back(t.id);
    if (t.is_default) primary.push_back(t.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"plain-text", "markdown", "log", "json", "csv"}));
  EXPECT_EQ(primary, (std::vector<std::string>{"plain-text", "markdown"}));
  const auto& md = (*all)[1];
  EXPECT_EQ(md.ext, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_EQ(md.mime, (std::vector<std::string>{"text/markdown", "text/x-markdown"}));
  EXPECT_TRUE((*all)[11].mime.empty());  // windows-script: an empty list is allowed
}

TEST(FileTypes, BrokenCopiesAreRefused) {
  const std::string real(compiled_file_types());
  // Only the opening of the entry, without its closing brace, so a replacement can drop or add
  // keys while the rest of the object stays as it is.
  const std::string md = R"({"id": "markdown", "name": "Markdown")";
  ASSERT_NE(real.find(md), std::string::npos);
  struct Case {
    const char* what;
    std::string from, to;
  };
  // Each row makes one edit to the real list, which the test above shows to be readable, so the
  // edit is what gets it refused. The last row renames the old list to "old" and gives "types" an
  // object: the text is still valid JSON, and the kind of value is what's wrong.
  const Case cases[] = {
      {"missing name", md, R"({"id": "markdown")"},
      {"missing id", md, R"({"name": "Markdown")"},
      {"missing ext", R"("ext": ["md", "markdown"], )", ""},
      {"missing mime", R"("mime": ["text/markdown", "text/x-markdown"], )", ""},
      {"duplicate id", md, md + R"(, "id": "again")"},
      {"duplicate unread key", R"("description": "Markdown Document")",
       R"("description": "Markdown Document", "description": "x")"},
      {"duplicate types", R"("types": [)", R"("types": [], "types": [)"},
      {"default not bool", R"("default": true, "offerDefault": true, "ext": ["md")",
       R"("default": "yes", "offerDefault": true, "ext": ["md")"},
      {"ext not a list", R"("ext": ["md", "markdown"])", R"("ext": "md")"},
      {"ext of numbers", R"("ext": ["md", "markdown"])", R"("ext": ["md", 5])"},
      {"name null", md, R"({"id": "markdown", "name": null)"},
      {"text after the object", real.substr(real.size() - 3), real.substr(real.size() - 3) + "x"},
      {"types not a list", R"("types": [)", R"("types": {"a": 1}, "old": [)"},
  };
  for (const auto& c : cases) {
    std::string text = real;
    auto at = text.find(c.from);
    // Without this stop a text that isn't found would pass npos to replace, which throws
    // out_of_range.
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, c.from.size(), c.to);
    EXPECT_FALSE(read_file_types(text)) << c.what;
  }
  EXPECT_FALSE(read_file_types("{}"));
  EXPECT_FALSE(read_file_types("[]"));
  // A hundred thousand open brackets must come back as an error, not use up the stack through
  // nesting.
  EXPECT_FALSE(read_file_types(std::string(100000, '[')));
}

TEST(MimeApps, LookupOrderPutsDesktopListsFirstAndUserBeforeSystem) {
  // The paths are made up and no file has to exist. Each of the four base folders gives one list
  // per desktop, in desktop order, and then the plain mimeapps.list: 4 x 3 = 12 paths. The data
  // folders add an applications subfolder, the config folders don't.
  platform::XdgDirs d;
  d.config_home = "/h/.config";
  d.config_dirs = {"/etc/xdg"};
  d.data_home = "/h/.local/share";
  d.data_dirs = {"/usr/share"};
  d.desktops = {"gnome", "ubuntu"};
  EXPECT_EQ(platform::mimeapps_list_paths(d),
            (std::vector<std::string>{
                "/h/.config/gnome-mimeapps.list", "/h/.config/ubuntu-mimeapps.list", "/h/.config/mimeapps.list",
                "/etc/xdg/gnome-mimeapps.list", "/etc/xdg/ubuntu-mimeapps.list", "/etc/xdg/mimeapps.list",
                "/h/.local/share/applications/gnome-mimeapps.list",
                "/h/.local/share/applications/ubuntu-mimeapps.list", "/h/.local/share/applications/mimeapps.list",
                "/usr/share/applications/gnome-mimeapps.list", "/usr/share/applications/ubuntu-mimeapps.list",
                "/usr/share/applications/mimeapps.list"}));
}

TEST(MimeApps, CurrentDefaultFollowsTheLists) {
  TempXdg x;
  // Puts kde-mimeapps.list ahead of mimeapps.list within each folder.
  x.dirs.desktops = {"kde"};
  add_app(x.dirs.data_dirs[0], "sys.desktop", "System Editor");
  add_app(x.dirs.data_home, "user.desktop", "User Editor");
  add_app(x.dirs.data_dirs[0], "kdeapp.desktop", "KDE Editor");
  // This list is in a data folder, so it comes after the config lists. Its sys.desktop entries
  // lose to the user's lists for both types.
  write_file(fs::path(x.dirs.data_dirs[0]) / "applications" / "mimeapps.list",
             "[Default Applications]\ntext/plain=sys.desktop\ntext/markdown=sys.desktop;\n");
  write_file(fs::path(x.dirs.config_dirs[0]) / "mimeapps.list",
             "[Added Associations]\ntext/plain=user.desktop;\n");
  // Not installed: skipped, the next list decides.
  write_file(fs::path(x.dirs.config_home) / "mimeapps.list",
             "[Default Applications]\ntext/plain = gone.desktop;user.desktop;\ntext/csv=gone.desktop\n");
  // Same folder as the plain user list but read before it, so it settles text/markdown without
  // reaching the system entry.
  write_file(fs::path(x.dirs.config_home) / "kde-mimeapps.list", "[Default Applications]\ntext/markdown=kdeapp.desktop\n");

  // gone.desktop has no entry file, so the second id on the same line is taken, ahead of
  // sys.desktop in the system list.
  EXPECT_EQ(platform::default_app_for(x.dirs, "text/plain"), "user.desktop");
  EXPECT_EQ(platform::default_app_for(x.dirs, "text/markdown"), "kdeapp.desktop");
  // The one id listed for text/csv isn't installed and no other list names the type, which gives
  // the same result as a type that is listed nowhere.
  EXPECT_EQ(platform::default_app_for(x.dirs, "text/csv"), std::nullopt);
  EXPECT_EQ(platform::default_app_for(x.dirs, "application/json"), std::nullopt);
  EXPECT_EQ(platform::desktop_app_name(x.dirs, "kdeapp.desktop"), "KDE Editor");
  // With no entry file to read, the name falls back to the id without its .desktop suffix.
  EXPECT_EQ(platform::desktop_app_name(x.dirs, "nowhere.desktop"), "nowhere");

  FreedesktopDefaultAppBackend backend(x.dirs, "/opt/z/zorvane");
  Json status = build_default_app_status(backend);
  EXPECT_EQ(status["platform"], "linux");
  EXPECT_EQ(status["canSet"], true);
  ASSERT_EQ(status["rows"].size(), 5u);
  // Compared as text, so the key names and their order are pinned along with the values.
  EXPECT_EQ(to_json_text(status["rows"][0]),
            R"({"id":"plain-text","name":"Plain Text","extensions":["txt","text"],"primary":true,"currentApp":"User Editor","isDefault":false})");
  EXPECT_EQ(status["rows"][1]["currentApp"], "KDE Editor");
  // Row 3 is json. No app is set for application/json, so currentApp is null.
  EXPECT_EQ(status["rows"][3]["currentApp"], nullptr);
  EXPECT_EQ(status["rows"][3]["isDefault"], false);
}

TEST(MimeApps, WritingKeepsOtherEntries) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  // In the third case the existing markdown line is rewritten in place and the new type goes after
  // the last entry of the group, before the blank line. The same key under Removed Associations
  // stays untouched. When the group is missing, it is added at the end after a blank line.
  const Case cases[] = {
      {"empty file", "", "[Default Applications]\ntext/markdown=z.desktop;\ntext/x-markdown=z.desktop;\n"},
      {"other groups only", "[Added Associations]\ntext/plain=a.desktop;\n",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\ntext/markdown=z.desktop;\n"
       "text/x-markdown=z.desktop;\n"},
      {"entry replaced, neighbours kept",
       "# mine\n[Default Applications]\ntext/plain=a.desktop;\ntext/markdown = old.desktop;\n\n[Removed Associations]\n"
       "text/markdown=b.desktop;\n",
       "# mine\n[Default Applications]\ntext/plain=a.desktop;\ntext/markdown=z.desktop;\ntext/x-markdown=z.desktop;\n\n"
       "[Removed Associations]\ntext/markdown=b.desktop;\n"},
      {"group last, no final newline", "[Default Applications]",
       "[Default Applications]\ntext/markdown=z.desktop;\ntext/x-markdown=z.desktop;\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::with_default_apps(c.before, {"text/markdown", "text/x-markdown", "text/markdown"}, "z.desktop"),
              c.after)
        << c.what;
}

TEST(MimeApps, DesktopExecQuoting) {
  EXPECT_EQ(platform::desktop_exec_argument("/opt/z/zorvane"), R"("/opt/z/zorvane")");
  // The value is unescaped twice when read, first as a desktop entry string and then as a quoted
  // argument. So the dollar sign, quote and backtick each get two backslashes, and one backslash
  // becomes four.
  EXPECT_EQ(platform::desktop_exec_argument("/a b/$x\"`\\"), R"("/a b/\\$x\\"\\`\\\\")");
}

TEST(DefaultApp, MakeDefaultWritesTheUserListAndDesktopEntry) {
  TempXdg x;
  write_file(fs::path(x.dirs.config_home) / "mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop;\n");
  FreedesktopDefaultAppBackend backend(x.dirs, "/opt/my apps/zorvane");
  // One chosen id covers both of its MIME types, and both are written to the list next to the
  // image/png entry that was already there.
  auto r = make_default_app_blocking({"markdown"}, backend);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["rows"][1]["isDefault"], true);
  EXPECT_EQ((*r)["rows"][1]["currentApp"], "Zorvane");
  // The new desktop entry names text/plain among its types, but that alone doesn't make the app
  // the default for it.
  EXPECT_EQ((*r)["rows"][0]["isDefault"], false);
  EXPECT_EQ(read_file(fs::path(x.dirs.config_home) / "mimeapps.list"),
            "[Default Applications]\nimage/png=viewer.desktop;\ntext/markdown=org.zorvane.app.desktop;\n"
            "text/x-markdown=org.zorvane.app.desktop;\n");
  std::string entry = read_file(fs::path(x.dirs.data_home) / "applications" / kDesktopId);
  // The quotes cover only the path, which has a space in it. The %F field code has to stay outside
  // them to be replaced by the files.
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/zorvane\" %F\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=text/plain;text/markdown;text/x-markdown;text/mdx;"), std::string::npos);
}

TEST(DefaultApp, RefusalsChangeNothing) {
  TempXdg x;
  FreedesktopDefaultAppBackend backend(x.dirs, "/opt/z/zorvane");
  struct Case {
    std::vector<std::string> ids;
    const char* error;
  };
  // The second case starts with a valid id, so the whole list must be checked before anything is
  // written. Ids are case-sensitive, and mdx is refused because it isn't among the five offered.
  const Case cases[] = {
      {{}, "No file type was chosen."},
      {{"markdown", "nope"}, "Unknown file type: nope"},
      {{"Markdown"}, "Unknown file type: Markdown"},
      {{"mdx"}, "Unknown file type: mdx"},
  };
  for (const auto& c : cases) {
    auto r = make_default_app_blocking(c.ids, backend);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // The cases share one set of folders, so a write by any of them would show here.
  EXPECT_FALSE(fs::exists(fs::path(x.dirs.config_home) / "mimeapps.list"));
  EXPECT_FALSE(fs::exists(fs::path(x.dirs.data_home) / "applications"));
}

TEST(DefaultApp, CommandsThroughTheTable) {
  TempXdg x;
  // The commands are given no folders as arguments, so the environment has to lead them to the
  // private ones. It must stay in place until the last call.
  ScopedEnv env(x.environment());
  ManagedState ms;
  auto a = testing_support::call(ms, "default_app_status", Json::object());
  ASSERT_TRUE(a.ok) << a.json;
  auto status = parse_strict_json(a.json);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["rows"][1]["isDefault"], false);

  // A string where a list is expected is refused while the arguments are read, and the message
  // names both the argument and the command.
  auto bad = testing_support::call(ms, "make_default_app", Json::parse(R"({"ids": "markdown"})"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("invalid args `ids` for command `make_default_app`"), std::string::npos) << bad.json;
  auto missing = testing_support::call(ms, "make_default_app", Json::object());
  EXPECT_FALSE(missing.ok);

  auto made = testing_support::call(ms, "make_default_app", Json::parse(R"({"ids": ["markdown", "plain-text"]})"));
  ASSERT_TRUE(made.ok) << made.json;
  auto after = parse_strict_json(made.json);
  // The rows keep the offered order, plain-text and then markdown, whatever order the ids were
  // sent in.
  EXPECT_EQ((*after)["rows"][0]["isDefault"], true);
  EXPECT_EQ((*after)["rows"][1]["isDefault"], true);
  EXPECT_NE(read_file(fs::path(x.dirs.config_home) / "mimeapps.list").find("text/plain=org.zorvane.app.desktop;"),
            std::string::npos);
}

}  // namespace
}  // namespace zv
