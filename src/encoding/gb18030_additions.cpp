/*
 * Table of the sequences that decode_gb18030_with_additions() writes out itself, searched by exact
 * match.
 */
#include "encoding/gb18030_additions.h"

namespace tianqi::encoding {
namespace {

// A new row must also pass may_be_addition there (0x80 alone, or four bytes led by 0x82 or 0x84),
// or it is never looked up.
constexpr Gb18030Addition kGb18030Additions[] = {
    {"\x80", "\u20AC"},
    {"\x82\x35\x90\x37", "\u9FB4"},
    {"\x82\x35\x90\x38", "\u9FB5"},
    {"\x82\x35\x90\x39", "\u9FB6"},
    {"\x82\x35\x91\x30", "\u9FB7"},
    {"\x82\x35\x91\x31", "\u9FB8"},
    {"\x82\x35\x91\x32", "\u9FB9"},
    {"\x82\x35\x91\x33", "\u9FBA"},
    {"\x82\x35\x91\x34", "\u9FBB"},
    {"\x84\x31\x82\x36", "\uFE10"},
    {"\x84\x31\x82\x37", "\uFE11"},
    {"\x84\x31\x82\x38", "\uFE12"},
    {"\x84\x31\x82\x39", "\uFE13"},
    {"\x84\x31\x83\x30", "\uFE14"},
    {"\x84\x31\x83\x31", "\uFE15"},
    {"\x84\x31\x83\x32", "\uFE16"},
    {"\x84\x31\x83\x33", "\uFE17"},
    {"\x84\x31\x83\x34", "\uFE18"},
    {"\x84\x31\x83\x35", "\uFE19"},
};

}  // namespace

const Gb18030Addition* find_gb18030_addition(std::string_view sequence) {
  for (const Gb18030Addition& addition : kGb18030Additions) {
    if (addition.bytes == sequence) return &addition;
  }
  // Null leaves the sequence in the caller's current run, for the converter to read or reject.
  return nullptr;
}

}  // namespace tianqi::encoding
