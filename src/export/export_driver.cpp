/*
 * Writes a document as HTML, PDF or PNG. HTML goes straight from the page builder to the output;
 * the other two put the page in a temporary file and have a web view load it. Each request to the
 * view runs through run_step, which posts it to the main thread and blocks on a StepChannel until
 * a reply, a dropped reply or the time limit. ViewGuard then closes the view and deletes the page,
 * and check_and_write tests the result's first bytes before the target is replaced.
 */
#include "export/export_driver.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "fileio/replace_file.hpp"
#include "platform/dir_list.hpp"
#include "platform/private_files.hpp"
#include "platform/system.hpp"

namespace zv {
namespace {

// Upper case, because choose_paper compares these exactly with the upper-cased result of
// region_from_locale.
constexpr const char* kLetterRegions[] = {"US", "CA", "MX", "PH", "CL", "CO", "VE",
                                          "CR", "GT", "PA", "SV", "DO", "PR", "BZ"};

// Takes the taller of the root element and the body; a page without a body counts as 0 instead of
// raising a script error.
constexpr const char* kMeasureScript =
    "Math.ceil(Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0))";
constexpr const char* kInnerHeightScript = "window.innerHeight";
// Used both to open and to resize the view. With two different widths the text would wrap anew and
// the measured height would no longer fit.
constexpr std::uint32_t kPngWidth = 800;

// Gives the fewest digits that read back as the same number, so 600 prints as "600" and not
// "600.000000".
std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// ---- One reply per step, awaited with a time limit. The sending end lives in
// the reply function; when the last copy of it goes unanswered the channel
// closes, which the waiter reads as the view having gone.

template <class T>
struct StepChannel {
  // Guards value and closed, which the waiting thread and the replying thread both touch.
  std::mutex mu;
  std::condition_variable cv;
  // The first answer; it stays here if it comes before anyone waits.
  std::optional<Result<T>> value;
  bool closed = false;
};

// Its lifetime is the signal that an answer can still come. It can't be copied, since the
// destructor of a copy would close the channel while the original was still in use.
template <class T>
class StepSender {
 public:
  explicit StepSender(std::shared_ptr<StepChannel<T>> ch) : ch_(std::move(ch)) {}
  ~StepSender() {
    std::lock_guard lk(ch_->mu);
    ch_->closed = true;
    ch_->cv.notify_all();
  }
  StepSender(const StepSender&) = delete;
  StepSender& operator=(const StepSender&) = delete;
  void send(Result<T> r) {
    std::lock_guard lk(ch_->mu);
    // The first answer wins; later ones are dropped, so a reply called twice does no harm to the
    // waiter.
    if (!ch_->value) ch_->value.emplace(std::move(r));
    ch_->cv.notify_all();
  }

 private:
  std::shared_ptr<StepChannel<T>> ch_;
};

// Waits until there is an answer, the channel closes or the limit passes. The answer is moved out,
// so a channel is good for one wait.
template <class T>
Result<T> wait_step(StepChannel<T>& ch, std::chrono::milliseconds limit, std::string_view step) {
  std::unique_lock lk(ch.mu);
  ch.cv.wait_for(lk, limit, [&] { return ch.value.has_value() || ch.closed; });
  // Looked at before closed, because a sender usually goes away right after answering and then
  // both are set.
  if (ch.value) return std::move(*ch.value);
  if (ch.closed) return make_error("the export view closed while " + std::string(step));
  // Whole seconds, rounded down: a limit of 1500 ms is reported as 1 s.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return make_error("timed out after " + std::to_string(secs) + " s " + std::string(step));
}

template <class T>
std::pair<std::shared_ptr<StepChannel<T>>, StepReply<T>> make_step_channel() {
  auto ch = std::make_shared<StepChannel<T>>();
  // Shared, so that all copies of the reply function hold one sender and the channel closes only
  // with the last of them.
  auto sender = std::make_shared<StepSender<T>>(ch);
  StepReply<T> reply = [sender](Result<T> r) { sender->send(std::move(r)); };
  return {ch, std::move(reply)};
}

// Posts start(reply) to the main thread and waits for its one answer.
template <class T, class Start>
Result<T> run_step(ExportViewPort& port, std::string_view step, std::chrono::milliseconds limit, Start start) {
  auto [ch, reply] = make_step_channel<T>();
  // The task owns the reply. If it is dropped without running, the reply dies with it and the wait
  // below ends at once instead of running to its limit. The channel is shared too, so an answer
  // after a timeout still finds it alive.
  auto posted = port.post([start = std::move(start), reply = std::move(reply)]() mutable { start(std::move(reply)); });
  if (!posted) return make_error("couldn't reach the export view: " + posted.error());
  return wait_step(*ch, limit, step);
}

// The process id must come right after the prefix, because export_temp_dir reads it back from
// there to tell whose file it is.
std::string temp_name(std::string_view ext) {
  return "zorvane-export-" + std::to_string(platform::current_pid()) + "-" + unique_export_suffix() + "." + std::string(ext);
}

// The private folder, first cleared of the pages and PDFs that exports of
// processes no longer running left behind (killed in the middle of one).
Result<std::string> export_temp_dir() {
  auto dir = platform::private_temp_dir();
  if (!dir) return dir;
  std::vector<std::string> stale;
  constexpr std::string_view prefix = "zorvane-export-";
  (void)platform::list_dir(*dir, [&](std::string_view name) {
    if (name.substr(0, prefix.size()) != prefix) return true;
    std::uint64_t pid = 0;
    auto [end, ec] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), pid);
    // Takes only names with a full number followed by a dash. "zorvane-export-4711-…" is stale if
    // 4711 is neither this process, which may have other exports under way, nor one that still
    // runs.
    if (ec == std::errc() && end < name.data() + name.size() && *end == '-' && pid != platform::current_pid() &&
        !platform::process_exists(pid))
      stale.push_back(*dir + "/" + std::string(name));
    return true;
  });
  // Deleted after the listing, so the folder doesn't change while it is being read.
  for (const auto& path : stale) platform::remove_file_quietly(path);
  return dir;
}

// ---- The export view, owned by one export from open to close.

struct ExportView {
  ExportViewPort* port = nullptr;
  // Set once the view has been created; before that there is only the page file to clean up.
  std::uint64_t id = 0;
  std::string page_path;
};

void close_export_view(ExportView& v) {
  // The posted task gets copies of the port and id, as v may be gone when it runs. Nothing waits
  // for it, so the page file is removed without regard to when the view closes.
  ExportViewPort* port = v.port;
  const std::uint64_t id = v.id;
  (void)port->post([port, id] { port->close_view(id); });
  platform::remove_file_quietly(v.page_path);
}

// Closes the view when the export leaves, whichever way it leaves.
class ViewGuard {
 public:
  explicit ViewGuard(ExportView v) : v_(std::move(v)) {}
  ~ViewGuard() { close(); }
  ViewGuard(const ViewGuard&) = delete;
  ViewGuard& operator=(const ViewGuard&) = delete;
  // May be called early to release the view before the output is handled; the flag keeps the
  // destructor from closing it a second time.
  void close() {
    if (open_) close_export_view(v_);
    open_ = false;
  }
  const ExportView& view() const { return v_; }

 private:
  ExportView v_;
  bool open_ = true;
};

// Writes the page, creates the view and waits for it to load. On success the caller owns the view
// and the page file and must close them; a ViewGuard does so.
Result<ExportView> open_export_view(ExportViewPort& port, const std::string& page, double width, double height,
                                    const ExportLimits& limits) {
  auto dir = export_temp_dir();
  if (!dir) return make_error("couldn't write the temporary page: " + dir.error());
  ExportView v;
  v.port = &port;
  v.page_path = *dir + "/" + temp_name("html");
  if (auto w = platform::write_new_private_file(v.page_path, page); !w)
    return make_error("couldn't write the temporary page: " + w.error());
  auto url = file_url_of(v.page_path);
  if (!url) {
    platform::remove_file_quietly(v.page_path);
    return make_error("couldn't build a file URL for " + v.page_path);
  }
  // The view's label has no process id, unlike the file names; the suffix is enough to tell the
  // views of one process apart.
  const std::string label = "zorvane-export-" + unique_export_suffix();

  // The load signal may come before the wait starts; it stays in the channel.
  auto [loaded, load_reply] = make_step_channel<void>();
  std::function<void()> on_loaded = [load_reply = std::move(load_reply)] { load_reply(Result<void>()); };
  // The load callback travels with the request. If the port lets go of it without calling it, the
  // load wait ends with "the export view closed".
  auto created = run_step<std::uint64_t>(
      port, "creating the export view", limits.step,
      [&port, label, url = *url, width, height, on_loaded = std::move(on_loaded)](StepReply<std::uint64_t> reply) mutable {
        reply(port.open_view(label, url, width, height, std::move(on_loaded)));
      });
  // Without a view there is no id to close, so only the page file is removed.
  if (!created) {
    platform::remove_file_quietly(v.page_path);
    return make_error("couldn't create the export view: " + created.error());
  }
  v.id = *created;
  // From here on a view exists, so a failed load has to close it as well as remove the page.
  if (auto r = wait_step(*loaded, limits.load, "loading the page"); !r) {
    close_export_view(v);
    return std::move(r).take_error();
  }
  return v;
}

// Runs a script in the view and reads its result as a number. The script pointer is used later on
// the main thread, so it must stay valid beyond this call, as the two constants passed here do.
Result<double> evaluate_number_script(const ExportView& v, const char* script, const ExportLimits& limits) {
  ExportViewPort* port = v.port;
  const std::uint64_t id = v.id;
  auto text = run_step<std::string>(*port, "measuring the page", limits.step,
                                    [port, id, script](StepReply<std::string> reply) {
                                      port->run_script(id, script, std::move(reply));
                                    });
  if (!text) return std::move(text).take_error();
  return read_script_number(*text);
}

// The output replaces its target only once complete.
Result<void> write_output(const std::string& out_path, std::string_view bytes) {
  auto fail = [&](const std::string& why) { return make_error("couldn't write " + out_path + ": " + why); };
  if (platform::is_neither_file_nor_folder(out_path)) return fail("it is not a regular file");
  // The bytes go to a temporary file first; an error there leaves the old target as it was.
  auto tmp = write_save_temp_file(OldBytes{}, 0, 0, bytes, out_path, std::nullopt);
  if (!tmp) return fail(tmp.error());
  if (auto r = replace_with_temp_file(*tmp); !r) return fail(r.error());
  return {};
}

Result<void> check_and_write(const std::string& out_path, std::string_view bytes, std::string_view signature,
                             const char* kind) {
  // At least 5 bytes and the right first bytes: 5 for "%PDF-", 8 for the PNG signature. An empty
  // or foreign result is refused before the target is touched.
  if (bytes.size() < std::max<std::size_t>(signature.size(), 5) || bytes.substr(0, signature.size()) != signature)
    return make_error(std::string("the ") + kind + " renderer produced no usable output");
  return write_output(out_path, bytes);
}

Result<void> export_pdf(ExportViewPort& port, const ExportRequest& req, const ExportPageInput& input,
                        const ExportLimits& limits) {
  // The system's region counts before that of the page's language.
  const Paper paper = choose_paper(system_paper_locale(), req.locale);
  const PaperSize size = paper_size(paper);
  // The view gets the paper's width and height in CSS pixels, so the layout is made at the size of
  // the page.
  auto opened = open_export_view(port, build_export_page(input, true), size.view_width, size.view_height, limits);
  if (!opened) return std::move(opened).take_error();
  ViewGuard view(std::move(*opened));

  auto dir = platform::private_temp_dir();
  if (!dir) return make_error("the PDF wasn't written: " + dir.error());
  const std::string pdf_path = *dir + "/" + temp_name("pdf");
  // Removes the PDF on every return below, including failed printing. It holds a reference, so
  // pdf_path has to be declared before it.
  struct RemovePdf {
    const std::string& path;
    ~RemovePdf() { platform::remove_file_quietly(path); }
  } remove_pdf{pdf_path};

  const std::uint64_t id = view.view().id;
  const bool letter = paper == Paper::Letter;
  // The task takes its own copies of the path and id, because after a timeout it may still run
  // when this function has returned.
  auto printed = run_step<void>(port, "printing the PDF", limits.step,
                                [&port, id, pdf_path, letter](StepReply<void> reply) {
                                  port.print_pdf(id, pdf_path, letter, std::move(reply));
                                });
  if (!printed) return printed;
  // The printed file is all that is needed now, so the view goes before the bytes are read.
  view.close();
  auto bytes = platform::read_regular_file(pdf_path);
  if (!bytes) return make_error("the PDF wasn't written: " + bytes.error());
  return check_and_write(req.out_path, *bytes, "%PDF-", "PDF");
}

// Measures the loaded page, resizes the view to its full height, waits for the new size to show in
// the page, then captures it in one image.
Result<void> export_png(ExportViewPort& port, const ExportRequest& req, const ExportPageInput& input,
                        const ExportLimits& limits) {
  // The height of 600 is only a start; the resize below replaces it with the measured one.
  auto opened = open_export_view(port, build_export_page(input, true), kPngWidth, 600, limits);
  if (!opened) return std::move(opened).take_error();
  ViewGuard view(std::move(*opened));
  const ExportView& v = view.view();

  auto measured = evaluate_number_script(v, kMeasureScript, limits);
  if (!measured) return std::move(measured).take_error();
  auto plan = plan_png(*measured);
  if (!plan) return std::move(plan).take_error();

  const std::uint64_t id = v.id;
  const double scale = plan->scale;
  const std::uint32_t h = plan->height;
  auto resized = run_step<void>(port, "resizing the page", limits.step,
                                [&port, id, scale, h](StepReply<void> reply) {
                                  port.resize(id, scale, kPngWidth, h, std::move(reply));
                                });
  if (!resized) return resized;

  // The last height seen, kept for the error message.
  double x = 0;
  bool sized = false;
  // A finished resize step doesn't mean that the page has its new height yet, so the page itself
  // is asked. With the default limits that is 40 tries 50 ms apart, about 2 s plus the time the
  // scripts take.
  for (int i = 0; i < limits.polls && !sized; ++i) {
    auto r = evaluate_number_script(v, kInnerHeightScript, limits);
    if (!r) return std::move(r).take_error();
    x = *r;
    // Less than one pixel off is close enough: 4999.5 passes for 5000, 4999 doesn't.
    if (std::fabs(x - h) < 1) {
      sized = true;
    } else {
      std::this_thread::sleep_for(limits.poll_sleep);
    }
  }
  if (!sized)
    return make_error("the page didn't take the full-document size (" + shortest(x) + " of " +
                      shortest(static_cast<double>(h)) + " px)");

  auto png = run_step<std::string>(port, "capturing the image", limits.step,
                                   [&port, id](StepReply<std::string> reply) {
                                     port.capture_png(id, std::move(reply));
                                   });
  if (!png) return std::move(png).take_error();
  view.close();
  return check_and_write(req.out_path, *png, std::string_view("\x89PNG\r\n\x1a\n", 8), "PNG");
}

}  // namespace

PaperSize paper_size(Paper p) {
  // Pixels are inches times 96: 8.5 gives 816 and 11 gives 1056. The A4 values below follow the
  // same rule.
  if (p == Paper::Letter) return {816, 1056, 8.5, 11};
  return {793.7066666666666, 1122.52, 8.267777777777777, 11.692916666666667};
}

// Finds the first two-letter part after the language. "sr_Latn_RS" gives "RS", since "Latn" is too
// long, and "en-us" gives "US".
std::optional<std::string> region_from_locale(std::string_view name) {
  // Drops the encoding and modifier first: "ca_ES@valencia" becomes "ca_ES".
  const auto cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  bool first = true;
  std::size_t from = 0;
  while (from <= name.size()) {
    auto at = name.find_first_of("-_", from);
    if (at == std::string_view::npos) at = name.size();
    const std::string_view seg = name.substr(from, at - from);
    // The first part is the language and never a region; otherwise "ca" for Catalan would be read
    // as Canada and choose Letter.
    if (!first && seg.size() == 2 && std::isalpha(static_cast<unsigned char>(seg[0])) &&
        std::isalpha(static_cast<unsigned char>(seg[1])) && static_cast<unsigned char>(seg[0]) < 0x80 &&
        static_cast<unsigned char>(seg[1]) < 0x80) {
      std::string r(seg);
      for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return r;
    }
    first = false;
    // After the last part this is size + 1, which ends the loop.
    from = at + 1;
  }
  return std::nullopt;
}

Paper choose_paper(std::string_view system_locale, const std::optional<std::string>& page_locale) {
  std::optional<std::string> region;
  if (!system_locale.empty()) region = region_from_locale(system_locale);
  // The page's language is asked only if the system names no region. "C.UTF-8" with "en-US" gives
  // Letter, while "de_DE" with "en-US" gives A4.
  if (!region && page_locale) region = region_from_locale(*page_locale);
  if (region)
    for (const char* r : kLetterRegions)
      if (*region == r) return Paper::Letter;
  return Paper::A4;
}

std::string system_paper_locale() {
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    // A variable that is set but empty is treated as unset, and the next one is tried.
    std::string v = platform::env_or_empty(var);
    if (!v.empty()) return v;
  }
  return {};
}

Result<PngPlan> plan_png(double v) {
  // At least 1, also for zero, negative, infinite or NaN input, so the divisions below have a
  // usable divisor.
  const double H = (std::isinf(v) || std::isnan(v)) ? 1 : std::max(std::ceil(v), 1.0);
  // Capped, because converting a double beyond the 32-bit range is undefined.
  const std::uint32_t h = H >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(H);
  // Below 1 the image would need fewer than one device pixel per CSS pixel: 16384 still passes,
  // 16385 doesn't.
  if (kMaxPngHeight / H < 1)
    return make_error("the document is too long for a single image (" + std::to_string(h) +
                      " px tall; the limit is 16384 px). Export it as PDF instead");
  // At most 2, cut down to two decimals. Height 10000 gives 1.6384, so 1.63 and 16300 device
  // pixels; rounding up to 1.64 would make 16400 and pass the limit. Height 5000 gives 2.
  const double scale = std::floor(std::min(kMaxPngHeight / H, 2.0) * 100) / 100;
  return PngPlan{h, scale};
}

// Checks the whole text against a number's form before converting it, as from_chars alone would
// accept "12px" and stop after the 12. "null" ends in the error at the bottom.
Result<double> read_script_number(const std::string& json_text) {
  std::string_view t(json_text);
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && is_ws(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_ws(t.back())) t.remove_suffix(1);
  std::string_view body = t;
  bool negative = false;
  // The sign is taken off here and put back at the end, since from_chars accepts no leading plus.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  auto lower = [](std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  };
  const std::string word = lower(body);
  // Infinity and NaN count as numbers here; plan_png turns them into height 1.
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return std::nan("");
  // Digits with an optional fraction and exponent; nothing else.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." doesn't.
  bool ok = digits > 0;
  if (ok && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t exp_start = j;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j;
    // An exponent needs digits of its own, so "1e" and "1e+" are refused.
    ok = j > exp_start;
    i = j;
  }
  if (ok && i == body.size()) {
    double d = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), d);
    if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
      // from_chars leaves d unchanged when out of range; strtod supplies infinity for a huge value
      // and zero or a tiny number for a minute one.
      if (r.ec == std::errc::result_out_of_range) d = std::strtod(std::string(body).c_str(), nullptr);
      return negative ? -d : d;
    }
  }
  return make_error("measuring the page returned " + quoted_literal(json_text));
}

std::string unique_export_suffix() {
  // Atomic, so exports on several threads get different numbers even within the same clock tick.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  const std::uint64_t n = counter.fetch_add(1);
  // A clock set before 1970 gives 0 instead of wrapping to a huge number; the counter still keeps
  // the suffixes apart.
  return std::to_string(ns > 0 ? static_cast<std::uint64_t>(ns) : 0) + "-" + std::to_string(n);
}

std::optional<std::string> file_url_of(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) && c < 0x80) {
      url += static_cast<char>(c);
    } else if (c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // Each continue here goes on with the for loop and so skips the control character tests
      // below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\u{";
      if (c >= 16) out += hex[c >> 4];
      out += hex[c & 15];
      out += "}";
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const unsigned char d = static_cast<unsigned char>(text[++i]);
      out += "\\u{";
      out += hex[d >> 4];
      out += hex[d & 15];
      out += "}";
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"";
  return out;
}

// Settles the format first, so an unknown one fails before any file or view is made.
Result<void> run_export(ExportViewPort& port, const ExportRequest& req, const ExportLimits& limits) {
  enum class Format { Html, Pdf, Png };
  Format format;
  if (req.format == "html") {
    format = Format::Html;
  } else if (req.format == "pdf") {
    format = Format::Pdf;
  } else if (req.format == "png") {
    format = Format::Png;
  } else {
    return make_error("unknown export format " + quoted_literal(req.format));
  }
  ExportPageInput input;
  input.source = req.source;
  input.title = req.title;
  // Every mode other than "markdown" is exported as plain text.
  input.plain = req.mode != "markdown";
  input.code_font = req.code_font;
  input.table_widths = req.table_widths;
  switch (format) {
    // HTML takes the screen styles (false) and needs neither the view nor the limits.
    case Format::Html: return write_output(req.out_path, build_export_page(input, false));
    case Format::Pdf: return export_pdf(port, req, input, limits);
    case Format::Png: return export_png(port, req, input, limits);
  }
  return {};
}

}  // namespace zv
