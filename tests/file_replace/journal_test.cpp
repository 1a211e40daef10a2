// The journal a write in place keeps: its format, which copies are trusted
// as one, and which file states it may be put back over.

#include "file_replace/journal.h"

#include <gtest/gtest.h>

#include <functional>

namespace tianqi::file_replace {
namespace {

const FileIdentity kFile{.device = 0x801, .index = 1234567, .size = 11, .modified = 1'700'000'000};
const std::string kOld = "old bytes\r\n";  // kFile.size bytes
// 27 bytes in UTF-8 against kOld's 11, so a file caught between the two may be anything from 11 to
// 27 bytes long; the length rows below count on the new text being the longer one.
const std::string kNew = "[天气预报]\r\n16日 晴\r\n";

// The last row is a string that holds one zero byte: its checksum differs from the empty string's
// 0, so the length of the string counts, not a terminator. 0xCBF43926 for 123456789 is the usual
// check value of CRC-32.
TEST(JournalTest, ChecksumIsCrc32) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {std::string(1, '\0'), 0xD202EF8D},
  };
  for (const Case& c : cases) EXPECT_EQ(checksum(c.bytes), c.crc) << c.bytes;
}

TEST(JournalTest, AHeaderReadsBackAsWritten) {
  const std::string journal = journal_bytes(kFile, kOld, kNew);
  // A journal is the header, then the old bytes, then the new ones, with nothing between or after:
  // journal_header_size + 11 + 27 bytes here.
  ASSERT_EQ(journal.size(), journal_header_size + kOld.size() + kNew.size());
  const auto header = parse_journal_header(journal);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->file.device, kFile.device);
  EXPECT_EQ(header->file.index, kFile.index);
  EXPECT_EQ(header->file.size, kOld.size());
  EXPECT_EQ(header->file.modified, kFile.modified);
  EXPECT_EQ(header->new_size, kNew.size());
  EXPECT_EQ(header->journal_size(), journal.size());
  EXPECT_FALSE(header->spent);
  EXPECT_TRUE(journal_body_is_whole(*header, journal.substr(journal_header_size)));
  // A negative time (before 1970, or before 1601) comes back as it went.
  FileIdentity early = kFile;
  early.modified = -5;
  EXPECT_EQ(parse_journal_header(journal_bytes(early, kOld, kNew))->file.modified, -5);
}

// Anything but a whole header this program wrote is no journal of ours:
// a user's file, a planted one, a header torn by a crash, a claim past the cap.
TEST(JournalTest, OnlyAWholeHeaderOfOursIsRead) {
  const std::string journal = journal_bytes(kFile, kOld, kNew);
  struct Case {
    const char* name;
    // A function rather than a string, so the rows with contents past a cap build their large
    // journals when their turn comes and drop them after the parse.
    std::function<std::string()> bytes;
    bool read;
  };
  // Works on a copy of the journal. XOR with 0x10 turns one bit over, so the byte surely differs
  // from what it was, whatever it held; writing a fixed value could happen to leave it unchanged.
  const auto flipped = [&](std::size_t at) {
    std::string damaged = journal;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    return damaged;
  };
  const Case cases[] = {
      {"ours", [&] { return journal; }, true},
      {"header_alone", [&] { return journal.substr(0, journal_header_size); }, true},
      {"header_cut_short", [&] { return journal.substr(0, journal_header_size - 1); }, false},
      {"empty", [] { return std::string(); }, false},
      {"users_text", [] { return std::string("STALE\n") + std::string(100, 'x'); }, false},
      {"zeros_of_a_sparse_file", [] { return std::string(4096, '\0'); }, false},
      {"magic_changed", [&] { return flipped(0); }, false},
      {"device_changed", [&] { return flipped(8); }, false},
      {"index_changed", [&] { return flipped(16); }, false},
      {"time_changed", [&] { return flipped(24); }, false},
      {"old_size_changed", [&] { return flipped(32); }, false},
      {"checksums_changed", [&] { return flipped(40); }, false},
      {"new_size_changed", [&] { return flipped(48); }, false},
      {"header_checksum_changed", [&] { return flipped(56); }, false},
      {"reserved_bytes_set", [&] { return flipped(60); }, false},
      {"old_bytes_past_the_cap",
       [] { return journal_bytes(kFile, std::string(max_in_place_bytes + 1, 'o'), kNew); }, false},
      {"new_bytes_past_the_cap",
       [] { return journal_bytes(kFile, kOld, std::string(max_in_place_bytes + 1, 'n')); }, false},
      {"old_bytes_at_the_cap",
       [] { return journal_bytes(kFile, std::string(max_in_place_bytes, 'o'), kNew); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows header_alone and old_bytes_at_the_cap are read, while one byte less of header, or
    // one byte more of contents, is not: the body need not be there yet, and the cap itself is
    // still allowed.
    EXPECT_EQ(parse_journal_header(c.bytes()).has_value(), c.read);
  }
}

// A journal whose write ended is marked over its first bytes: still ours,
// never to be put back.
TEST(JournalTest, ASpentMarkKeepsTheHeaderOurs) {
  std::string journal = journal_bytes(kFile, kOld, kNew);
  // The mark takes the place of as many bytes as it has, so every later field keeps its offset.
  // One bit flipped at offset 0 made the header unreadable above, so a changed start is accepted
  // here for being this very mark.
  journal.replace(0, spent_journal_mark().size(), spent_journal_mark());
  const auto header = parse_journal_header(journal);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->spent);
  EXPECT_EQ(header->file.index, kFile.index);
}

TEST(JournalTest, TheBodyMustHoldWholeWhatTheHeaderPromises) {
  const std::string journal = journal_bytes(kFile, kOld, kNew);
  const JournalHeader header = *parse_journal_header(journal);
  const std::string body = journal.substr(journal_header_size);
  struct Case {
    const char* name;
    std::string body;
    bool whole;
  };
  std::string old_damaged = body, new_damaged = body;
  // One wrong byte in each part: offset 2 lies in the 11 old bytes, the last offset in the new
  // ones. Swapping the parts keeps all 38 bytes and their number, so that row needs each part to
  // be checked in its own place.
  old_damaged[2] = 'X';
  new_damaged[body.size() - 1] = 'X';
  const Case cases[] = {
      {"whole", body, true},
      {"cut_short", body.substr(0, body.size() - 1), false},
      {"longer", body + "x", false},
      {"old_bytes_damaged", old_damaged, false},
      {"new_bytes_damaged", new_damaged, false},
      {"old_and_new_swapped", kNew + kOld, false},
  };
  for (const Case& c : cases) EXPECT_EQ(journal_body_is_whole(header, c.body), c.whole) << c.name;
}

// Each fact alone can be fooled (under Wine a Unix link looks like the file
// it leads to); the header is checked after them all.
TEST(JournalTest, OnlyARegularFileOfOneNameOfTheUsersIsReadAsACopy) {
  // The facts of a copy that is accepted; each row below spoils one of them, so a refusal can be
  // laid to that fact alone.
  const CopyFacts ours{
      .regular = true, .link = false, .owned_by_user = true, .links = 1, .same_file = true};
  struct Case {
    const char* name;
    std::function<void(CopyFacts&)> change;
    bool trusted;
  };
  const Case cases[] = {
      {"own_copy", [](CopyFacts&) {}, true},
      {"link", [](CopyFacts& f) { f.link = true; }, false},
      {"fifo_or_folder", [](CopyFacts& f) { f.regular = false; }, false},
      {"another_users", [](CopyFacts& f) { f.owned_by_user = false; }, false},
      {"second_hard_link", [](CopyFacts& f) { f.links = 2; }, false},
      {"no_name_left", [](CopyFacts& f) { f.links = 0; }, false},
      {"swapped_while_opened", [](CopyFacts& f) { f.same_file = false; }, false},
  };
  for (const Case& c : cases) {
    CopyFacts facts = ours;
    c.change(facts);
    // distrusted_copy gives a reason or nothing, so an empty answer means the copy may be read.
    EXPECT_EQ(!distrusted_copy(facts).has_value(), c.trusted) << c.name;
  }
}

// The file the journal names, as the stopped write may have left it: the
// same file, written since the copy was taken, its length between the old
// and the new one's.
TEST(JournalTest, TheFileMustBeTheOneNamedAsTheWriteLeftIt) {
  // The journal and the file as copied share device, index, size and time. With 11 old and 27 new
  // bytes, a length of 19 is accepted as half way while 10 and 28 are not; the time may stay equal
  // or move on, but not go back by even 1.
  const JournalHeader header = *parse_journal_header(journal_bytes(kFile, kOld, kNew));
  const CurrentFile as_copied{.exists = true, .regular = true, .identity = kFile};
  struct Case {
    const char* name;
    std::function<void(CurrentFile&)> change;
    const char* why_not;  // none: it may be put back
  };
  const Case cases[] = {
      {"as_copied", [](CurrentFile&) {}, nullptr},
      {"written_since",
       [](CurrentFile& f) {
         f.identity.modified += 1;
         f.identity.size = kNew.size();
       },
       nullptr},
      {"half_way_longer", [](CurrentFile& f) { f.identity.size = (kOld.size() + kNew.size()) / 2; },
       nullptr},
      {"gone", [](CurrentFile& f) { f.exists = false; }, "the file is gone"},
      {"deleted_and_made_anew", [](CurrentFile& f) { f.identity.index += 1; },
       "the file was replaced by another"},
      {"on_another_volume", [](CurrentFile& f) { f.identity.device += 1; },
       "the file was replaced by another"},
      {"not_regular", [](CurrentFile& f) { f.regular = false; },
       "the file was replaced by another"},
      {"older_than_the_copy", [](CurrentFile& f) { f.identity.modified -= 1; },
       "the file has changed since"},
      {"shorter_than_both", [](CurrentFile& f) { f.identity.size = kOld.size() - 1; },
       "the file has changed since"},
      {"longer_than_both", [](CurrentFile& f) { f.identity.size = kNew.size() + 1; },
       "the file has changed since"},
  };
  for (const Case& c : cases) {
    CurrentFile file = as_copied;
    c.change(file);
    // No reason and a null why_not both become an empty string, so one comparison covers both
    // outcomes.
    EXPECT_EQ(not_left_by_the_write(header, file).value_or(""), c.why_not ? c.why_not : "")
        << c.name;
  }
}

// Every state the write's steps leave, in any order a crash may keep them,
// and none that another writer leaves.
TEST(JournalTest, OnlyBytesOfTheOldOrTheNewFileAtTheirPlaceAreAnInterruptedWrite) {
  // In UTF-8 old_text is 46 bytes, new_text 81 and shorter 25. The row part_written takes 20 bytes
  // of the new text, up to and including 16日, and the old bytes from offset 20 on; each byte fits
  // one of the two texts at its own place.
  const std::string old_text = "[天气预报]\n15日 晴 1/-1℃ 北风 <3级\n";
  const std::string new_text = "[天气预报]\n16日 多云 7/-3℃ 西南风 3级\n17日 晴 8/-2℃ 北风 3级\n";
  const std::string shorter = "[天气预报]\n16日 阴\n";
  struct Case {
    const char* name;
    std::string current, old_bytes, new_bytes;
    bool interrupted;
  };
  const Case cases[] = {
      {"not_begun", old_text, old_text, new_text, true},
      {"written_whole", new_text, old_text, new_text, true},
      {"part_written", new_text.substr(0, 20) + old_text.substr(20), old_text, new_text, true},
      {"written_past_the_old_end", new_text.substr(0, old_text.size() + 5), old_text, new_text,
       true},
      {"shorter_not_yet_cut", shorter + old_text.substr(shorter.size()), old_text, shorter, true},
      {"shorter_cut", shorter, old_text, shorter, true},
      {"both_empty", "", "", "", true},
      {"old_file_was_empty", new_text.substr(0, 7), "", new_text, true},
      {"one_byte_edited", "X" + old_text.substr(1), old_text, new_text, false},
      {"users_newer_text", "[天气预报]\n我自己写的\n", old_text, new_text, false},
      {"stale_text", "STALE\n", old_text, new_text, false},
      {"longer_than_both", new_text + "\n", old_text, new_text, false},
      {"shorter_than_both", shorter.substr(0, 5), old_text, shorter, false},
      {"zeros_where_the_new_bytes_go", std::string(old_text.size(), '\0'), old_text, new_text,
       false},
  };
  // Matching bytes are not enough: five bytes of shorter all fit, yet that file is refused because
  // it is below the lesser length of 25. In the same way new_text plus one newline is past the
  // greater length.
  for (const Case& c : cases) {
    EXPECT_EQ(is_interrupted_write(c.current, c.old_bytes, c.new_bytes), c.interrupted) << c.name;
  }
}

}  // namespace
}  // namespace tianqi::file_replace
