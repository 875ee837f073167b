// Long texts in pieces: a long reply cut for the page to take, and an
// argument text joined from the page's pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_bridge_upload.hpp"

namespace zv::shell {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

TEST(ReplyPieces, JoinToTheTextWithWholeCharactersAndTheLastMarked) {
  // Units of 1 to 4 bytes at every phase of the piece boundaries.
  const std::vector<std::string> units = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "ab\xC3\xA9\xF0\x9F\x98\x80"};
  for (const auto& unit : units) {
    for (std::size_t lead = 0; lead < 4; ++lead) {
      std::string text = "o" + std::string(lead, 'x');
      while (text.size() < 3 * kReplyPieceBytes + 17) text += unit;
      PendingReply reply(text, 1);
      std::string joined;
      std::size_t pieces = 0;
      for (;;) {
        ASSERT_FALSE(reply.done());
        std::string piece = reply.next_piece();
        ++pieces;
        ASSERT_LE(piece.size(), kReplyPieceBytes);
        ASSERT_GT(piece.size(), 1u);
        ASSERT_FALSE(continuation(piece[1])) << "a piece starts inside a character";
        joined += piece.substr(1);
        if (piece[0] == '.') break;
        ASSERT_EQ(piece[0], '+');
      }
      EXPECT_TRUE(reply.done());
      EXPECT_EQ(joined, text);
      EXPECT_EQ(pieces, 4u);
    }
  }
}

TEST(ArgsUploads, PiecesJoinIntoOneTextHandedOnWhole) {
  ArgsUpload upload("save_file", 3);
  std::string want;
  for (int i = 0; i < 300; ++i) {
    std::string piece(static_cast<std::size_t>(i * 97 % 5000), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(upload.append(piece));
    want += piece;
  }
  ArgsUpload moved(std::move(upload));
  EXPECT_EQ(moved.command(), "save_file");
  EXPECT_EQ(moved.page_gen(), 3u);
  ArgsText text = moved.finish("}");
  want += "}";
  ASSERT_TRUE(text);
  EXPECT_EQ(text.view(), want);
  // Nothing pending at all: an empty last piece still gives an empty text.
  ArgsUpload empty("x", 0);
  ArgsText none = empty.finish("");
  ASSERT_TRUE(none);
  EXPECT_EQ(none.view(), "");
}

}  // namespace
}  // namespace zv::shell
