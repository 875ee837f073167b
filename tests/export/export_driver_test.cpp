/*
 * Runs whole exports through run_export against a fake view port, then checks the helpers for
 * locale, paper, image size, script numbers and names. The test thread calls run_export, and the
 * port queues the posted jobs and runs them on a thread of its own. A test sets the port's
 * behaviour fields before the export starts and reads the recorded fields after it ends. Work may
 * still be queued at that point, so tests call settle() before they count open views. Target files
 * go to a folder per test, while pages and printed PDFs pass through the user's private temporary
 * folder.
 */
#include "export/export_driver.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "../support/temp_files.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace zv {
namespace {

using testing_support::read_file;
using testing_support::write_file;

// A main thread of its own, and a view that behaves as each test says.
class FakePort : public ExportViewPort {
 public:
  FakePort() : main_([this] { loop(); }) {}
  ~FakePort() override {
    {
      // Taking the lock keeps the change from falling between the loop's check of its condition
      // and its sleep, where the wake-up would be lost. The join is needed because destroying a
      // running std::thread ends the program.
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    main_.join();
  }

  Result<void> post(std::function<void()> fn) override {
    // Read without the lock, so set it before the export starts. A refused job is dropped and
    // never runs.
    if (refuse_posts) return make_error("the event loop is gone");
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
    return {};
  }

  Result<std::uint64_t> open_view(const std::string& label, const std::string& file_url, double width, double height,
                                  std::function<void()> on_loaded) override {
    EXPECT_EQ(std::this_thread::get_id(), main_.get_id());
    labels.push_back(label);
    url = file_url;
    page_path = file_url.substr(7);
    struct stat st {};
    EXPECT_EQ(::stat(page_path.c_str(), &st), 0);
    page_mode = st.st_mode & 0777;
    // Mode and contents are copied now because the page is gone by the time the export has
    // returned.
    page = read_file(page_path);
    view_width = width;
    view_height = height;
    if (fail_open) return make_error("no display");
    ++open_views;
    // The callback runs before open_view has returned the id, so the driver has to cope with a
    // load that comes that early. If load is false the callback is kept and never called, and the
    // wait runs into its limit.
    if (load) on_loaded();
    else held_load = std::move(on_loaded);
    return ++next_id;
  }
  void close_view(std::uint64_t) override {
    EXPECT_EQ(std::this_thread::get_id(), main_.get_id());
    --open_views;
    held_load = nullptr;
  }
  void run_script(std::uint64_t, const std::string& script, StepReply<std::string> reply) override {
    scripts.push_back(script);
    // Only this exact text asks for the inner height. Any other script is taken to be the
    // measuring of the page.
    if (script == "window.innerHeight") {
      reply(inner_height);
    } else {
      reply(scroll_height);
    }
  }
  void resize(std::uint64_t, double scale, std::uint32_t width, std::uint32_t height, StepReply<void> reply) override {
    resized_scale = scale;
    resized_w = width;
    resized_h = height;
    // An empty inner_height stands for a view that takes the size it is given. The value is kept
    // after the first resize, so exports that share a port need the same page height.
    if (inner_height.empty()) inner_height = std::to_string(height);
    reply(Result<void>());
  }
  void capture_png(std::uint64_t, StepReply<std::string> reply) override {
    reply(png_bytes);
  }
  void print_pdf(std::uint64_t, const std::string& pdf_path, bool letter, StepReply<void> reply) override {
    printed_to = pdf_path;
    printed_letter = letter;
    // Hang keeps the reply alive so that nothing is heard and the time limit has to end the wait.
    // Drop lets the reply be destroyed unanswered, which the driver reports as a closed view. If
    // Hang didn't store it, the two would be the same case.
    if (print == Print::Hang) {
      held_reply = std::move(reply);
      return;
    }
    if (print == Print::Drop) return;
    if (print == Print::Fail) return reply(make_error("PrintToPdf failed: out of paper"));
    std::ofstream(pdf_path, std::ios::binary) << pdf_bytes;
    reply(Result<void>());
  }

  // Behaviour.
  bool refuse_posts = false, fail_open = false, load = true;
  enum class Print { Write, Fail, Hang, Drop } print = Print::Write;
  std::string pdf_bytes = "%PDF-1.7\nfake\n";
  // The eight-byte PNG signature followed by filler. The export accepts it, so the image itself is
  // not decoded.
  std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "fake";
  std::string scroll_height = "2400", inner_height;

  // What happened.
  std::vector<std::string> labels, scripts;
  std::string url, page_path, page, printed_to;
  unsigned page_mode = 0;
  double view_width = 0, view_height = 0, resized_scale = 0;
  std::uint32_t resized_w = 0, resized_h = 0;
  bool printed_letter = false;
  int open_views = 0;
  std::uint64_t next_id = 0;
  std::function<void()> held_load;
  StepReply<void> held_reply;

  // Waits until the main thread has run everything posted so far.
  void settle() {
    // Jobs run in the order they were posted, so once this one has run the earlier ones are
    // finished. It notifies while holding the lock, so this function can't return and destroy the
    // condition variable during the call. Don't call it with refuse_posts set: the job would never
    // run and the wait would not end.
    std::mutex m;
    std::condition_variable c;
    bool done = false;
    (void)post([&] {
      std::lock_guard lk(m);
      done = true;
      c.notify_all();
    });
    std::unique_lock lk(m);
    c.wait(lk, [&] { return done; });
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
        // Looks at the queue and not at stop_, so jobs still waiting at shutdown are run before
        // the thread ends.
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released. A job that posts another would otherwise deadlock on mu_.
      fn();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  // Declared last because members are built in order of declaration: the thread uses the lock, the
  // queue and stop_ as soon as it starts.
  std::thread main_;
};

class ExportDriver : public ::testing::Test {
 protected:
  // Makes A4 the paper whatever the machine's locale is. It runs before each test, so it also
  // undoes the value the paper test leaves behind.
  void SetUp() override { ::setenv("LC_ALL", "de_DE.UTF-8", 1); }
  ExportRequest request(const std::string& format, const std::string& name) {
    ExportRequest r;
    r.source = "# Hello\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    r.title = "notes.md";
    r.mode = "markdown";
    r.format = format;
    r.out_path = (dir / name).string();
    return r;
  }
  // Files of this process's exports left in the private folder.
  static std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    auto d = platform::private_temp_dir();
    if (!d) return out;
    // The process id keeps out files of other test processes that use the same private folder at
    // the same time.
    const std::string prefix = "zorvane-export-" + std::to_string(::getpid()) + "-";
    for (const auto& e : fs::directory_iterator(*d))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    return out;
  }
  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Must stay ahead of dir, whose initial value is read from it.
  testing_support::TempDir tmp{"zv-export-test"};
  fs::path dir = tmp.path();
  // The one-second limits show up in expected messages as "timed out after 1 s", so the two have
  // to change together.
  ExportLimits fast{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000), std::chrono::milliseconds(1), 40};
};

TEST_F(ExportDriver, HtmlPageReplacesTheTargetWhole) {
  FakePort port;
  auto req = request("html", "out.html");
  write_file(req.out_path, "old contents");
  ASSERT_TRUE(run_export(port, req).ok());
  const std::string html = read_file(req.out_path);
  EXPECT_EQ(html.rfind("<!doctype html>\n", 0), 0u);
  EXPECT_NE(html.find("<h1>Hello</h1>"), std::string::npos);
  EXPECT_NE(html.find("color-scheme: light dark;"), std::string::npos);
  // An exact list, so a temporary file left beside the target would fail the test too.
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.html"});
  EXPECT_TRUE(port.labels.empty());  // no view for HTML
}

TEST_F(ExportDriver, ModeOtherThanMarkdownIsPlainText) {
  FakePort port;
  auto req = request("html", "plain.html");
  // Modes are matched with case. The capital M is not an error but turns the source into
  // preformatted text, with the # still in it.
  req.mode = "Markdown";
  ASSERT_TRUE(run_export(port, req).ok());
  EXPECT_NE(read_file(req.out_path).find("<pre class=\"zorvane-plain\"># Hello"), std::string::npos);
}

TEST_F(ExportDriver, UnknownFormatWritesNothing) {
  FakePort port;
  struct Case {
    std::string format, message;
  } cases[] = {
      {"HTML", R"(unknown export format "HTML")"},
      {"", R"(unknown export format "")"},
      {"p\"d\\f\n\t\x01", R"(unknown export format "p\"d\\f\n\t\u{1}")"},
      {std::string("pdf\0", 4), R"(unknown export format "pdf\0")"},
  };
  for (const auto& c : cases) {
    auto r = run_export(port, request(c.format, "x.out"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_TRUE(files_in_dir().empty());
}

TEST_F(ExportDriver, WriteFailuresNameThePathAndLeaveNothing) {
  FakePort port;
  auto missing = request("html", "no/such/folder/out.html");
  auto r = run_export(port, missing);
  ASSERT_FALSE(r.ok());
  // Only the start is compared, as the rest is the system's own wording.
  EXPECT_EQ(r.error().rfind("couldn't write " + missing.out_path + ": ", 0), 0u) << r.error();

  // Root can write to a folder without write permission, so this case would not fail for root.
  if (::geteuid() != 0) {
    const fs::path ro = dir / "ro";
    fs::create_directories(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    auto req = request("pdf", "ro/out.pdf");
    r = run_export(port, req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("couldn't write " + req.out_path + ": ", 0), 0u) << r.error();
    EXPECT_TRUE(fs::is_empty(ro));
    fs::permissions(ro, fs::perms::owner_all);
  }
  // A NUL byte never cuts the path short.
  auto nul = request("html", "cut.html");
  // The length of 5 carries the NUL into the path. A call that takes a C string would stop there
  // and create cut.html.
  nul.out_path += std::string("\0.txt", 5);
  r = run_export(port, nul);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("couldn't write ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(dir / "cut.html"));

  // A FIFO is never opened or replaced.
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto f = request("html", "pipe");
  // Opening a FIFO for writing blocks until someone reads it, so the check has to come before any
  // open.
  r = run_export(port, f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "couldn't write " + f.out_path + ": it is not a regular file");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportDriver, PdfIsPrintedFromAPrivatePageAndCleanedUp) {
  FakePort port;
  auto req = request("pdf", "out.pdf");
  write_file(req.out_path, "old");
  ASSERT_TRUE(run_export(port, req).ok()) << "";
  EXPECT_EQ(read_file(req.out_path), port.pdf_bytes);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.pdf"});
  // The job that closes the view may still be queued when run_export returns.
  port.settle();
  EXPECT_EQ(port.open_views, 0);
  EXPECT_TRUE(leftovers().empty());
  // The page: printed variant, exclusive to this user, in the private folder.
  EXPECT_NE(port.page.find("color-scheme: light;"), std::string::npos);
  EXPECT_EQ(port.page_mode, 0600u);
  auto priv = platform::private_temp_dir();
  ASSERT_TRUE(priv.ok());
  EXPECT_EQ(port.page_path.rfind(*priv + "/zorvane-export-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(port.page_path.substr(port.page_path.size() - 5), ".html");
  EXPECT_EQ(port.printed_to.rfind(*priv + "/zorvane-export-", 0), 0u);
  EXPECT_EQ(port.printed_to.substr(port.printed_to.size() - 4), ".pdf");
  EXPECT_EQ(port.labels.at(0).rfind("zorvane-export-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(priv->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A4 for a German system locale.
  EXPECT_FALSE(port.printed_letter);
  // A4 is 595.28 x 841.89 points, and 96 px per 72 points makes that 793.7067 x 1122.52.
  EXPECT_DOUBLE_EQ(port.view_width, 793.7066666666666);
  EXPECT_DOUBLE_EQ(port.view_height, 1122.52);
}

TEST_F(ExportDriver, PagesLeftByProcessesNoLongerRunningAreRemoved) {
  auto priv = platform::private_temp_dir();
  ASSERT_TRUE(priv.ok());
  // The first number in the name is the process id. This one is far above the highest id Linux
  // hands out, so no running process can have it.
  const std::string dead = *priv + "/zorvane-export-2147483646-1-0.html";
  const std::string dead_pdf = *priv + "/zorvane-export-2147483646-1-1.pdf";
  const std::string alive = *priv + "/zorvane-export-1-1-0.html";  // pid 1 always runs
  const std::string other = *priv + "/notes.html";
  for (const auto& p : {dead, dead_pdf, alive, other}) ASSERT_TRUE(platform::write_new_private_file(p, "x").ok()) << p;
  FakePort port;
  ASSERT_TRUE(run_export(port, request("pdf", "out.pdf")).ok());
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(dead_pdf));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));
  // The export rightly keeps these two, so the test has to remove them from the private folder
  // itself.
  fs::remove(alive);
  fs::remove(other);
}

TEST_F(ExportDriver, PaperFollowsTheSystemLocaleThenThePage) {
  // An empty variable is passed over, so en_CA in LC_PAPER wins over German in LANG. A system
  // locale with a region beats the page: fr_FR gives A4 although the page says en-US. "de" and
  // "C.UTF-8" have no region, so the page decides, and with no region anywhere the paper is A4.
  struct Case {
    const char* lc_all;
    const char* lc_paper;
    const char* lang;
    std::optional<std::string> page;
    bool letter;
  } cases[] = {
      {"en_US.UTF-8", "", "", "de-DE", true},
      {"", "en_CA.UTF-8", "de_DE.UTF-8", std::nullopt, true},
      {"", "", "fr_FR.UTF-8", "en-US", false},
      {"de", "", "", "en-CA", true},
      {"C.UTF-8", "", "", "es-MX", true},
      {"", "", "", std::nullopt, false},
      {"", "", "", "pt-br", false},
  };
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.lc_all, 1);
    ::setenv("LC_PAPER", c.lc_paper, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(choose_paper(system_paper_locale(), c.page) == Paper::Letter, c.letter) << c.lc_all << c.lang;
  }
  ::setenv("LC_ALL", "en_PR", 1);
  FakePort port;
  ASSERT_TRUE(run_export(port, request("pdf", "l.pdf")).ok());
  EXPECT_TRUE(port.printed_letter);
  // Letter is 8.5 x 11 inches, at 96 px per inch 816 x 1056.
  EXPECT_EQ(port.view_width, 816);
  EXPECT_EQ(port.view_height, 1056);
  ::unsetenv("LC_PAPER");
  ::unsetenv("LANG");
}

TEST(ExportLocale, RegionFromLocale) {
  // What follows a dot or @ is ignored, and the result is in capitals. The first part is the
  // language and is not taken as a region, so "US" alone gives none. Later parts are passed over
  // until one has two ASCII letters: "zh-Hans-CN" skips Hans, "x-1a-GB" skips 1a. The numeric
  // region of "es-419" doesn't count.
  struct Case {
    const char* name;
    std::optional<std::string> region;
  } cases[] = {
      {"en_us.UTF-8", "US"}, {"zh-Hans-CN", "CN"}, {"es-419", std::nullopt}, {"en", std::nullopt},
      {"pt-br", "BR"},       {"de_DE@euro", "DE"}, {"sr_RS.UTF-8@latin", "RS"}, {"C", std::nullopt},
      {"", std::nullopt},    {"US", std::nullopt}, {"x-1a-GB", "GB"},           {"en_U1", std::nullopt},
      {"en_\xc3\xa9\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(region_from_locale(c.name), c.region) << c.name;
}

TEST_F(ExportDriver, FailedPdfKeepsTheOldFileAndRemovesTemporaries) {
  // pdf_bytes matters only for Write, where the port reports success and the driver has to find
  // the bad output itself. A bare "%PDF" is not enough to be accepted.
  struct Case {
    FakePort::Print print;
    std::string pdf_bytes;
    std::string message;
  } cases[] = {
      {FakePort::Print::Fail, "", "PrintToPdf failed: out of paper"},
      {FakePort::Print::Drop, "", "the export view closed while printing the PDF"},
      {FakePort::Print::Hang, "", "timed out after 1 s printing the PDF"},
      {FakePort::Print::Write, "<html>", "the PDF renderer produced no usable output"},
      {FakePort::Print::Write, "%PDF", "the PDF renderer produced no usable output"},
  };
  for (const auto& c : cases) {
    FakePort port;
    port.print = c.print;
    port.pdf_bytes = c.pdf_bytes;
    auto req = request("pdf", "keep.pdf");
    write_file(req.out_path, "the user's file");
    auto r = run_export(port, req, fast);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(read_file(req.out_path), "the user's file");
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"keep.pdf"});
    port.settle();
    EXPECT_EQ(port.open_views, 0);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(ExportDriver, ViewThatCannotOpenOrLoad) {
  {
    FakePort port;
    port.refuse_posts = true;
    auto r = run_export(port, request("png", "a.png"), fast);
    ASSERT_FALSE(r.ok());
    // Both layers add their own words in front of the port's error.
    EXPECT_EQ(r.error(), "couldn't create the export view: couldn't reach the export view: the event loop is gone");
  }
  {
    FakePort port;
    port.fail_open = true;
    auto r = run_export(port, request("png", "a.png"), fast);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "couldn't create the export view: no display");
  }
  {
    FakePort port;
    // Here the view did open, so it has to be closed although its load never came.
    port.load = false;
    auto r = run_export(port, request("pdf", "a.pdf"), fast);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "timed out after 1 s loading the page");
    port.settle();
    EXPECT_EQ(port.open_views, 0);
  }
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(files_in_dir().empty());
}

TEST_F(ExportDriver, PngIsCapturedAtTheFullHeight) {
  FakePort port;
  auto req = request("png", "page.png");
  ASSERT_TRUE(run_export(port, req, fast).ok());
  EXPECT_EQ(read_file(req.out_path), port.png_bytes);
  // The view opens at 800 x 600, is measured, and is then resized to the full 2400 at scale 2. The
  // second script runs after the resize to confirm that the view took the height.
  EXPECT_EQ(port.view_width, 800);
  EXPECT_EQ(port.view_height, 600);
  EXPECT_EQ(port.resized_w, 800u);
  EXPECT_EQ(port.resized_h, 2400u);
  EXPECT_EQ(port.resized_scale, 2);
  ASSERT_EQ(port.scripts.size(), 2u);
  EXPECT_NE(port.scripts[0].find("scrollHeight"), std::string::npos);
  EXPECT_EQ(port.scripts[1], "window.innerHeight");
  port.settle();
  EXPECT_EQ(port.open_views, 0);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportDriver, PngFailures) {
  // An empty inner or png leaves the port's normal behaviour, so each case fails at one step.
  // 16385 is one pixel over the limit, and a view that ends up 1.5 px short of 2400 is already
  // refused.
  struct Case {
    std::string scroll, inner, png;
    std::string message;
  } cases[] = {
      {"16385", "", "", "the document is too long for a single image (16385 px tall; the limit is 16384 px). "
                        "Export it as PDF instead"},
      {"null", "", "", R"(measuring the page returned "null")"},
      {"2400", "600", "", "the page didn't take the full-document size (600 of 2400 px)"},
      {"2400", "2398.5", "", "the page didn't take the full-document size (2398.5 of 2400 px)"},
      {"100", "", "GIF89a", "the PNG renderer produced no usable output"},
  };
  for (const auto& c : cases) {
    FakePort port;
    port.scroll_height = c.scroll;
    port.inner_height = c.inner;
    if (!c.png.empty()) port.png_bytes = c.png;
    auto req = request("png", "keep.png");
    write_file(req.out_path, "old");
    auto r = run_export(port, req, fast);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(read_file(req.out_path), "old");
    port.settle();
    EXPECT_EQ(port.open_views, 0);
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST(ExportPng, PlanFromTheMeasuredHeight) {
  // Height times scale must not pass 16384. 8192 x 2 just fits; 16384 / 10000 = 1.6384 is cut to
  // 1.63; 16384 / 8193 = 1.9998 is cut to 1.99, since rounding it to 2 would give 16386. Heights
  // are rounded up, 600.2 to 601, and zero, negative, NaN and infinite values become 1.
  struct Case {
    double v;
    std::uint32_t h;
    double scale;
  } cases[] = {
      {8192, 8192, 2}, {8193, 8193, 1.99}, {16384, 16384, 1}, {10000, 10000, 1.63}, {0, 1, 2},
      {-5, 1, 2},      {NAN, 1, 2},        {INFINITY, 1, 2},  {600.2, 601, 2},
  };
  for (const auto& c : cases) {
    auto p = plan_png(c.v);
    ASSERT_TRUE(p.ok()) << c.v;
    EXPECT_EQ(p->height, c.h) << c.v;
    EXPECT_DOUBLE_EQ(p->scale, c.scale) << c.v;
  }
  // Rounds up to 16385 and is then over the limit.
  EXPECT_FALSE(plan_png(16384.5).ok());
  // Too large for 32 bits, so the message shows the highest value that fits.
  EXPECT_EQ(plan_png(1e12).error(),
            "the document is too long for a single image (4294967295 px tall; the limit is 16384 px). Export it as "
            "PDF instead");
}

TEST(ExportScript, ReadsNumbers) {
  // The whole text has to be a number once the white space around it is gone. A plus sign and a
  // missing digit on one side of the dot are fine, but a unit, a hex prefix, quotes or an exponent
  // without digits are refused.
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"2400", 2400}, {" 12.5\n", 12.5}, {"-3e2", -300}, {"+.5", 0.5}, {"1.", 1},
      {"null", std::nullopt}, {"\"12\"", std::nullopt}, {"{}", std::nullopt}, {"", std::nullopt},
      {"1e", std::nullopt},   {"0x10", std::nullopt},   {"12px", std::nullopt}, {".", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_script_number(c.text);
    ASSERT_EQ(r.ok(), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_DOUBLE_EQ(*r, *c.value) << c.text;
    } else {
      EXPECT_EQ(r.error(), "measuring the page returned " + quoted_literal(c.text));
    }
  }
  // These count as numbers here. plan_png is what turns NaN and infinity into a height of 1.
  EXPECT_TRUE(std::isinf(*read_script_number("Infinity")));
  EXPECT_TRUE(std::isinf(*read_script_number("-INF")));
  EXPECT_TRUE(std::isnan(*read_script_number("NaN")));
}

TEST(ExportNames, SuffixesUrlsAndLiterals) {
  const std::string a = unique_export_suffix(), b = unique_export_suffix();
  EXPECT_NE(a, b);
  EXPECT_NE(a.find('-'), std::string::npos);
  // Escaping works on UTF-8 bytes, so é becomes two escapes. The percent sign is escaped as well,
  // while slashes stay.
  EXPECT_EQ(file_url_of("/tmp/zv x/é%.html"), "file:///tmp/zv%20x/%C3%A9%25.html");
  EXPECT_EQ(file_url_of("relative/page.html"), std::nullopt);
  // U+007F and U+0085 are control characters and are written as escapes, but the printable é stays
  // as it is.
  EXPECT_EQ(quoted_literal("a\"b\\c\r\x7f\xc2\x85é"), "\"a\\\"b\\\\c\\r\\u{7f}\\u{85}é\"");
}

TEST_F(ExportDriver, ExportsRunSideBySide) {
  FakePort port;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and the vector never moves.
  std::vector<Result<void>> results(6, Result<void>());
  for (int i = 0; i < 6; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      const char* fmt = i % 3 == 0 ? "html" : i % 3 == 1 ? "pdf" : "png";
      results[i] = run_export(port, request(fmt, "out" + std::to_string(i) + "." + fmt), fast);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(files_in_dir().size(), 6u);
  // The six exports share one port, so its recorded fields are a mix. Only results, files and the
  // count of open views can be checked.
  port.settle();
  EXPECT_EQ(port.open_views, 0);
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace zv
