#include "encoding/gb18030_additions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tianqi::encoding {
namespace {

// Each row: bytes, and what the walk makes of them with a converter that
// writes each run it is given as "[run]" and fails on a run holding 0xFF;
// nullopt where the walk fails.
TEST(Gb18030AdditionsTest, AdditionsSplitTheRunsAtWholeSequences) {
  struct Case {
    std::string bytes;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"", "[]"},
      {"plain ASCII", "[plain ASCII]"},
      // Two-byte codes stay in the run, also with 0x80 as their trail byte.
      {"\xCC\xEC\x81\x80", "[\xCC\xEC\x81\x80]"},
      // The euro sign of code page 936: alone, between runs, repeated.
      {"\x80", "[]\u20AC[]"},
      {"a\x80z\x80\x80", "[a]\u20AC[z]\u20AC[]\u20AC[]"},
      // After a four-byte code; and after a lead byte that starts no sequence, which the
      // converter is left to reject.
      {"\x81\x30\x81\x30\x80", "[\x81\x30\x81\x30]\u20AC[]"},
      {"\x81\x30\x80", "[\x81\x30]\u20AC[]"},
      // The four-byte codes of the 18 characters GB18030-2022 moved to two-byte codes ...
      {"x\x84\x31\x82\x39\x82\x35\x91\x30y", "[x]\uFE13[]\u9FB7[y]"},
      {"\x84\x31\x82\x36\x84\x31\x83\x35", "[]\uFE10[]\uFE19[]"},
      {"\x82\x35\x90\x37\x82\x35\x91\x34", "[]\u9FB4[]\u9FBB[]"},
      // ... and their neighbours, ordinary four-byte codes.
      {"\x84\x31\x82\x35\x82\x35\x90\x36\x84\x31\x83\x36",
       "[\x84\x31\x82\x35\x82\x35\x90\x36"
       "\x84\x31\x83\x36]"},
      // A four-byte code cut short is not one.
      {"\x84\x31\x82", "[\x84\x31\x82]"},
      // A failing run ends the walk, before an addition or at the end.
      {"\xFF\x80", std::nullopt},
      {"\x80\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool decoded = decode_gb18030_with_additions(c.bytes, out, [&out](std::string_view run) {
      if (run.find('\xFF') != std::string_view::npos) return false;
      out += "[" + std::string(run) + "]";
      return true;
    });
    EXPECT_EQ(decoded ? std::optional(out) : std::nullopt, c.out)
        << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tianqi::encoding
