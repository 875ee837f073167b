// The updater over real HTTPS: a local server with a test CA made at test
// time, the check and its throttle file, the download with its progress
// messages and verification, and the install at the last window.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "../core/fake_app.hpp"
#include "../support/temp_files.hpp"
#include "state.hpp"
#include "updater.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::write_file;

// ASSERT_EQ returns only from this helper, so a failing command marks the test as failed but the
// caller still runs its next line.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// Reads the whole file through a pipe from base64. With -w0 the output has no line breaks, so the
// result can go straight into the manifest as a one-line signature string.
std::string b64_file(const fs::path& p) {
  std::string out;
  FILE* f = ::popen(("base64 -w0 " + p.string()).c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

// Keeps every message in arrival order as raw JSON text, so tests can compare exact strings as
// well as parse them.
struct Sink : ChannelSink {
  std::vector<std::string> messages;
  void send(std::string json_text) override { messages.push_back(std::move(json_text)); }
};

class Updater : public ::testing::Test {
 protected:
  // Runs once for the whole suite: makes the keys and certificates first, because the server needs
  // them on its command line, then forks the server and learns its port from its stdout. The read
  // blocks until the server prints, so no test can start before the port is known.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zv-update-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    dir = ::mkdtemp(tmpl);
    sh(std::string(ZV_SOURCE_DIR) + "/tests/update/make_test_pki.sh " + dir.string());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    server = ::fork();
    // The child's stdout becomes the pipe. execlp returns only on failure; _exit then leaves
    // without running the test process's exit handlers. The child's end of the pipe closes with it
    // and, as the parent closes its own write end too, the read below gets 0 and fails the setup
    // instead of hanging.
    if (server == 0) {
      ::dup2(out[1], 1);
      std::string script = std::string(ZV_SOURCE_DIR) + "/tests/update/https_server.mjs";
      std::string cert = (dir / "server.pem").string(), key = (dir / "server.key").string(),
                  routes = (dir / "routes.json").string();
      ::execlp("node", "node", script.c_str(), cert.c_str(), key.c_str(), routes.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // Zero-filled and read one byte short, so the text stays terminated for atoi.
    char buf[32] = {};
    ASSERT_GT(::read(out[0], buf, sizeof buf - 1), 0);
    ::close(out[0]);
    base = "https://127.0.0.1:" + std::to_string(std::atoi(buf));
  }
  static void TearDownTestSuite() {
    // The guard matters beyond a skipped setup: kill with pid -1 would signal every process this
    // user may signal. The server is reaped before its folder is deleted.
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  void SetUp() override {
    // The counter is static, so each test in this process gets its own data path and no throttle
    // file carries over from an earlier test. The folder isn't created here; a successful check
    // has to be able to write into it anyway.
    data = dir / ("data-" + std::to_string(++counter));
    config.endpoint = base + "/manifest";
    std::string pub = read_file(dir / "update.pub");
    // Drops the first line of the key file and keeps the rest. Without a newline, npos + 1 wraps
    // to 0 and the whole file is used.
    config.public_key = pub.substr(pub.find('\n') + 1);
    config.ca_file = (dir / "ca.pem").string();
    config.current_version = "0.1.8";
    // 1 << 20 is 1048576 bytes, the number the "too large" case expects in its message.
    config.max_package_bytes = 1 << 20;
  }

  // A package signed for version, served at /pkg-<name>; returns its signature.
  std::string make_package(const std::string& name, const std::string& content, const std::string& version) {
    // The file must be written before signing, since the signature covers its content. The -t text
    // is minisign's trusted comment, which is signed as well, so the version in it can't be
    // changed without breaking the signature.
    fs::path p = dir / ("pkg-" + name);
    write_file(p, content);
    sh("minisign -S -s " + (dir / "update.key").string() + " -m " + p.string() + " -x " + p.string() +
       ".minisig -t 'timestamp:1\tversion:" + version + "' >/dev/null");
    return b64_file(p.string() + ".minisig");
  }
  // The server runs on through all tests, so replacing this file is how a test changes its
  // answers. Each call replaces the whole table: a route not in it is gone.
  void routes(const Json& table) { write_file(dir / "routes.json", to_json_text(table)); }
  Json manifest(const std::string& version, const std::string& pkg, const std::string& sig) {
    Json m = Json::object();
    m["version"] = version;
    m["notes"] = "Faster.";
    m["pub_date"] = "2026-12-01T10:00:00Z";
    m["platforms"]["linux-x86_64"]["url"] = base + "/" + pkg;
    m["platforms"]["linux-x86_64"]["signature"] = sig;
    return m;
  }
  // Routes in extra win over the default package routes, which lets a test give one package a
  // chunked or failing reply. The manifest file is always set here.
  void serve_manifest(const Json& m, Json extra = Json::object()) {
    write_file(dir / "manifest.json", to_json_text(m));
    extra["/manifest"]["file"] = (dir / "manifest.json").string();
    for (auto name : {"a", "b", "big", "tampered"}) {
      std::string f = (dir / (std::string("pkg-") + name)).string();
      if (!extra.contains(std::string("/pkg-") + name)) extra[std::string("/pkg-") + name]["file"] = f;
    }
    routes(extra);
  }
  // The clock is a fixed number of seconds, so throttle results don't depend on when the test
  // runs.
  Result<Json> check(bool manual, std::uint64_t now = 1'800'000'000) {
    return check_for_update(manager, manual, config, data.string(), [now] { return now; });
  }

  // The static members are shared by the suite and set up once; the others are new for each test,
  // because gtest builds a new fixture object every time.
  static inline fs::path dir;
  static inline pid_t server = -1;
  static inline std::string base;
  static inline int counter = 0;
  fs::path data;
  UpdaterConfig config;
  UpdateManager manager;
};

TEST_F(Updater, CheckFindsANewerReleaseAndThrottlesAutomaticChecks) {
  serve_manifest(manifest("0.2.0", "pkg-a", make_package("a", "new program A", "0.2.0")));
  auto r = check(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_json_text(*r),
            R"({"status":"available","update":{"version":"0.2.0","currentVersion":"0.1.8","notes":"Faster.","pubDate":"2026-12-01T10:00:00Z"}})");
  EXPECT_EQ(read_file(data / "updater.json"), R"({"lastCheck":1800000000})");
  {
    // The inner block releases the lock before the next check works on the same manager.
    std::lock_guard lk(manager.pending_mutex);
    ASSERT_TRUE(manager.pending);
    EXPECT_EQ(manager.pending->version, "0.2.0");
  }
  // 86399 seconds after the recorded check is one second short of a day, so the automatic check is
  // still skipped.
  EXPECT_EQ(to_json_text(*check(false, 1'800'000'000 + 86399)), R"({"status":"skipped"})");
  // A manual check is never throttled and records its time.
  ASSERT_TRUE(check(true, 1'800'000'000 + 100));
  EXPECT_EQ(read_file(data / "updater.json"), R"({"lastCheck":1800000100})");
  // A corrupt file never stops checks.
  write_file(data / "updater.json", R"({"lastCheck":1800000100}garbage)");
  // This is only 100 seconds after the time in the damaged text. Had that number been used, the
  // answer would be "skipped".
  EXPECT_EQ((*check(false, 1'800'000'200))["status"], "available");

  // An equal version doesn't count as newer. The check is manual so that the throttle can't answer
  // first.
  serve_manifest(manifest("0.1.8", "pkg-a", "x"));
  EXPECT_EQ(to_json_text(*check(true)), R"({"status":"upToDate","currentVersion":"0.1.8"})");
}

// All cases share one data folder and use automatic checks, so a failure that did record its time
// would also turn the next case into "skipped".
TEST_F(Updater, FailedChecksRecordNothing) {
  struct Case {
    const char* what;
    Json routes;
    std::string endpoint;
    const char* error;
  };
  const Case cases[] = {
      {"not found", Json::object(), "", "Could not fetch a valid release JSON from the remote"},
      {"not JSON", Json::parse(R"({"/manifest": {"body": "<html>"}})"), "", "Could not fetch a valid release JSON"},
      {"redirect to http", Json::parse(R"({"/manifest": {"location": "http://127.0.0.1:1/m"}})"), "", ""},
      {"plain http endpoint", Json::object(), "http://127.0.0.1:1/manifest",
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    routes(c.routes);
    // The changed endpoint stays in config for later rows, so a row after this one would need its
    // own.
    if (!c.endpoint.empty()) config.endpoint = c.endpoint;
    auto r = check(false);
    ASSERT_FALSE(r) << c.what;
    // rfind from position 0 tests only the start of the text, so the table holds message prefixes.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
    EXPECT_FALSE(fs::exists(data / "updater.json")) << c.what;
  }
  // Without the test CA the server is not trusted.
  config.endpoint = base + "/manifest";
  config.ca_file = "";
  // The manifest is valid and served again, which leaves the missing CA as the reason for the
  // failure.
  serve_manifest(manifest("0.2.0", "pkg-a", "x"));
  EXPECT_FALSE(check(true));
  config.endpoint = "";
  EXPECT_EQ(check(true).error(), kUpdatesOff);
}

TEST_F(Updater, DownloadReportsProgressAndKeepsTheVerifiedPackage) {
  // 300000 bytes stays well below the 1048576 byte limit.
  const std::string content(300000, 'z');
  const std::string sig = make_package("a", content, "0.2.0");
  for (bool chunked : {false, true}) {
    UpdateManager fresh;
    Json extra = Json::object();
    // A chunked reply carries no length up front, so total must be null in its progress messages.
    if (chunked) extra["/pkg-a"] = {{"file", (dir / "pkg-a").string()}, {"chunked", true}};
    serve_manifest(manifest("0.2.0", "pkg-a", sig), extra);
    ASSERT_TRUE(check_for_update(fresh, true, config, data.string(), [] { return 1u; }));
    Sink sink;
    auto r = download_update(fresh, config, &sink);
    ASSERT_TRUE(r) << r.error();
    ASSERT_GE(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages.back(), R"({"event":"finished"})");
    // Starting at 0 with a strict comparison also requires the first message to report some bytes
    // and rules out repeated counts.
    std::uint64_t last = 0;
    // Stops before the last message, which is "finished" and has no byte counts.
    for (std::size_t i = 0; i + 1 < sink.messages.size(); ++i) {
      auto m = parse_strict_json(sink.messages[i]);
      ASSERT_TRUE(m);
      EXPECT_EQ((*m)["event"], "progress");
      EXPECT_GT((*m)["downloaded"].get<std::uint64_t>(), last);
      last = (*m)["downloaded"].get<std::uint64_t>();
      if (chunked)
        EXPECT_TRUE((*m)["total"].is_null()) << sink.messages[i];
      else
        EXPECT_EQ((*m)["total"], content.size());
    }
    EXPECT_EQ(last, content.size());
    EXPECT_FALSE(fresh.downloading.load());
    {
      std::lock_guard lk(fresh.downloaded_mutex);
      ASSERT_TRUE(fresh.downloaded.holds());
      EXPECT_EQ(fresh.downloaded.verified_bytes->size(), content.size());
    }
    // The same release again: only "finished", nothing fetched.
    routes(Json::object());
    // With the routes emptied any fetch would fail, so success shows that the held package was
    // reused.
    Sink again;
    ASSERT_TRUE(download_update(fresh, config, &again));
    EXPECT_EQ(again.messages, (std::vector<std::string>{R"({"event":"finished"})"}));
  }
}

TEST_F(Updater, RefusedDownloadsKeepWhatWasHeld) {
  EXPECT_EQ(download_update(manager, config, nullptr).error(), "No update to download. Check for updates first.");
  const std::string sig_a = make_package("a", "package A", "0.2.0");
  // The signature itself is valid, but it was made for 0.1.9 while the manifest offers 0.2.0.
  const std::string sig_old = make_package("b", "old package B", "0.1.9");
  // 2 << 20 is 2097152 bytes, twice the limit. The package is properly signed, so only its size
  // can get it refused.
  make_package("big", std::string(2 << 20, 'b'), "0.2.0");
  const std::string sig_big = b64_file(dir / "pkg-big.minisig");
  write_file(dir / "pkg-tampered", "package A, changed");
  struct Case {
    const char* what;
    std::string pkg, sig;
    Json extra;
    const char* error;
  };
  const Case cases[] = {
      {"tampered", "pkg-tampered", sig_a, Json::object(), "The signature verification failed"},
      {"older signed package replayed", "pkg-b", sig_old, Json::object(), "The update was signed for version 0.1.9"},
      {"too large", "pkg-big", sig_big, Json::object(), "The reply is larger than the limit of 1048576 bytes."},
      {"server error", "pkg-a", sig_a, Json::parse(R"({"/pkg-a": {"status": 500, "body": "no"}})"),
       "Download request failed with status: 500"},
  };
  for (const auto& c : cases) {
    serve_manifest(manifest("0.2.0", c.pkg, c.sig), c.extra);
    ASSERT_TRUE(check(true)) << c.what;
    Sink sink;
    auto r = download_update(manager, config, &sink);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
    // Progress may have been sent before the refusal, but "finished" must not be.
    for (const auto& m : sink.messages) EXPECT_EQ(m.find("finished"), std::string::npos) << c.what;
    EXPECT_FALSE(manager.downloading.load());
    std::lock_guard lk(manager.downloaded_mutex);
    // Nothing was held before the loop, so the slot must still be empty after each refusal.
    EXPECT_FALSE(manager.downloaded.holds()) << c.what;
  }
}

TEST_F(Updater, ANewerCheckEmptiesTheSlotAndInstallNeedsADownload) {
  testing::FakeApp app;
  app.windows = {"main", "window-1"};
  AppState state;
  EXPECT_EQ(install_update_and_restart(app, manager, state).error(), "The update hasn't been downloaded yet.");
  serve_manifest(manifest("0.2.0", "pkg-a", make_package("a", "package A", "0.2.0")));
  ASSERT_TRUE(check(true));
  ASSERT_TRUE(download_update(manager, config, nullptr));
  // The same version found again keeps the download.
  ASSERT_TRUE(check(true));
  // This step only sets the two flags and asks every window to close; the executable is replaced
  // later by install_pending_update_on_exit.
  ASSERT_TRUE(install_update_and_restart(app, manager, state));
  EXPECT_TRUE(manager.install_at_exit.load());
  EXPECT_TRUE(state.quitting.load());
  EXPECT_EQ(app.close_requests, (std::vector<std::string>{"main", "window-1"}));

  manager.install_at_exit = false;
  // Finding 0.3.0 drops the held 0.2.0 package, so installing fails just as if nothing had been
  // downloaded.
  serve_manifest(manifest("0.3.0", "pkg-b", make_package("b", "package B", "0.3.0")));
  ASSERT_TRUE(check(true));
  EXPECT_EQ(install_update_and_restart(app, manager, state).error(), "The update hasn't been downloaded yet.");
}

// A check in another window finds a newer release while this download runs:
// the finished download must not be kept as the package of the new release.
TEST_F(Updater, ADownloadOvertakenByANewerCheckIsNotKept) {
  const std::string sig_a = make_package("a", std::string(200000, 'a'), "0.2.0");
  const std::string sig_b = make_package("b", "package B", "0.3.0");
  serve_manifest(manifest("0.2.0", "pkg-a", sig_a),
                 Json::parse(R"({"/pkg-a": {"file": ")" + (dir / "pkg-a").string() + R"(", "chunked": true}})"));
  ASSERT_TRUE(check(true));
  // Runs the callback inside send, so the newer check happens in the middle of download_update on
  // the same thread. It follows that download_update can't hold a lock the check needs while it
  // sends.
  struct CheckingSink : ChannelSink {
    std::function<void()> on_first;
    void send(std::string) override {
      // exchange empties on_first before the call, so later progress messages don't start the
      // check again.
      if (on_first) std::exchange(on_first, nullptr)();
    }
  } sink;
  sink.on_first = [&] {
    serve_manifest(manifest("0.3.0", "pkg-b", sig_b));
    auto r = check(true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["update"]["version"], "0.3.0");
  };
  auto r = download_update(manager, config, &sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A newer update was found while this one downloaded. Download it again.");
  {
    std::lock_guard lk(manager.downloaded_mutex);
    EXPECT_FALSE(manager.downloaded.holds());
  }
  // The newer one downloads normally.
  ASSERT_TRUE(download_update(manager, config, nullptr));
  std::lock_guard lk(manager.downloaded_mutex);
  // No further check was needed: the one made during the first download left 0.3.0 pending.
  EXPECT_EQ(manager.downloaded.update->version, "0.3.0");
}

TEST_F(Updater, InstallAtTheLastWindowReplacesTheExecutableAndRestarts) {
  serve_manifest(manifest("0.2.0", "pkg-a", make_package("a", "#!/bin/sh\necho new\n", "0.2.0")));
  ASSERT_TRUE(check(true));
  ASSERT_TRUE(download_update(manager, config, nullptr));
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  write_file(bin / "zorvane", "old program");
  config.executable = (bin / "zorvane").string();
  int restarts = 0;
  // Counts restarts instead of relaunching the test process.
  manager.restart = [&] { ++restarts; };

  install_pending_update_on_exit(manager, config);  // nothing marked
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(read_file(bin / "zorvane"), "old program");

  manager.install_at_exit = true;
  install_pending_update_on_exit(manager, config);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(read_file(bin / "zorvane"), "#!/bin/sh\necho new\n");
  struct stat st {};
  ASSERT_EQ(::stat((bin / "zorvane").c_str(), &st), 0);
  // The mask keeps the nine permission bits; 0700 lets only the owner read, write and run the new
  // program.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One entry means that only the executable is in the folder and no temporary file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(bin), fs::directory_iterator()), 1);  // no leftovers

  // A folder that cannot take the file: the message, and the current version restarts.
  config.executable = (dir / "no-such-folder" / "zorvane").string();
  ::testing::internal::CaptureStderr();
  // The mark is not set again here, so this call relies on install_at_exit staying true after the
  // first install.
  install_pending_update_on_exit(manager, config);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(err.rfind("updater: install failed, relaunching the current version: ", 0), 0u) << err;

  // Marked but nothing downloaded: restart only.
  {
    std::lock_guard lk(manager.downloaded_mutex);
    // Empties the slot but leaves the mark, so the next call has nothing to install and must still
    // restart.
    manager.downloaded = DownloadedUpdate{};
  }
  install_pending_update_on_exit(manager, config);
  EXPECT_EQ(restarts, 3);
}

}  // namespace
}  // namespace zv
