/*
 * Checks that an update was signed with the given key and that the signature was made for the
 * announced version. The key and the signature file are decoded first, then the data signature is
 * verified, then a second signature that covers the first one and the trusted comment. Only after
 * that is the version read from the comment, so this order must be kept: before the second check
 * the comment is unproven text. Each failed step returns its own error at once, and the decoding
 * helpers signal failure with an empty optional.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "semver.hpp"

namespace zv {
namespace {

constexpr const char* kBadEncoding = "Invalid encoding in minisign data";

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // An upper bound for the decoded size: every 4 characters give 3 bytes, and the extra 3 cover an
  // incomplete group. A text of 56 characters gets 45 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success. This comparison is what rejects trailing text.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

// The lines are views, so text must outlive them. CRLF endings are accepted, and a final line feed
// adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct PublicKey {
  std::uint8_t key_id[8];
  std::uint8_t key[32];
};

std::optional<PublicKey> read_public_key(std::string_view text) {
  auto try_line = [](std::string_view line) -> std::optional<PublicKey> {
    auto raw = from_base64(line);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the
    // offsets 2 and 10 below.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
    PublicKey k;
    std::memcpy(k.key_id, raw->data() + 2, 8);
    std::memcpy(k.key, raw->data() + 10, 32);
    return k;
  };
  for (auto line : lines_of(text)) {
    if (line.empty() || starts_with(line, "untrusted comment:")) continue;
    if (auto k = try_line(line)) return k;
  }
  // The whole .pub file, Base64-encoded.
  if (auto decoded = from_base64(text)) {
    std::string inner(decoded->begin(), decoded->end());
    for (auto line : lines_of(inner)) {
      if (line.empty() || starts_with(line, "untrusted comment:")) continue;
      if (auto k = try_line(line)) return k;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature_b64,
                                     std::string_view public_key, std::string_view announced_version) {
  // Returns 1 if the library was already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return make_error("The signature library could not start");
  auto key = read_public_key(public_key);
  if (!key) return make_error(kBadEncoding);
  auto sig_file = from_base64(signature_b64);
  if (!sig_file) return make_error("Couldn't decode the update signature as Base64");
  // lines and comment are views into this string, so it must stay alive and unchanged to the end.
  std::string text(sig_file->begin(), sig_file->end());
  auto lines = lines_of(text);
  // The prefix of the third line includes its trailing space; the later cut by that same length
  // relies on this test.
  if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") ||
      !starts_with(lines[2], "trusted comment: "))
    return make_error(kBadEncoding);
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the second
  // signature is a bare 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return make_error(kBadEncoding);
  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    prehashed = true;
  } else {
    return make_error(kBadEncoding);
  }
  if (std::memcmp(sig->data() + 2, key->key_id, 8) != 0)
    return make_error("The signature was created with a different key than the one provided");

  const std::uint8_t* signature = sig->data() + 10;
  int ok;
  // "ED" signs a 64-byte BLAKE2b hash of the data, "Ed" the data itself. Checking the wrong form
  // would fail a genuine signature.
  if (prehashed) {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(signature, hash, sizeof hash, key->key);
  } else {
    ok = crypto_sign_verify_detached(signature, data.data(), data.size(), key->key);
  }
  if (ok != 0) return make_error("The signature verification failed");

  // The trusted comment is signed together with the signature.
  std::string_view comment = lines[2].substr(std::strlen("trusted comment: "));
  std::vector<std::uint8_t> signed_comment(signature, signature + 64);
  // The signed message is the 64 signature bytes, without algorithm and key id, followed by the
  // comment without its prefix or line ending.
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key->key) != 0)
    return make_error("The signature verification failed");

  // Both versions pass through strip_version_prefix and are then compared as exact text.
  std::string announced(strip_version_prefix(announced_version));
  std::optional<std::string> signed_version;
  std::size_t start = 0;
  while (start <= comment.size()) {
    std::size_t tab = comment.find('\t', start);
    std::string_view field = comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // Fields are separated by tabs, and the search goes on after a match, so the last version
    // field counts. "timestamp:1", a tab and "version:1.2.3" give "1.2.3".
    if (starts_with(field, "version:")) signed_version = std::string(strip_version_prefix(field.substr(8)));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (!signed_version)
    return make_error("The update's signature names no version, so it cannot be matched to the announced version " +
                      announced + ".");
  if (*signed_version != announced)
    return make_error("The update was signed for version " + *signed_version +
                      " but the update endpoint announced version " + announced +
                      ". The endpoint response may have been tampered with to force installing a different release.");
  return {};
}

}  // namespace zv
