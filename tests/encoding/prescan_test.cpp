#include "encoding/prescan.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi::encoding {
namespace {

TEST(DeclaredCharsetTest, FindsTheDeclarationNearTheStart) {
  const std::string far_away = "<!DOCTYPE html>" + std::string(1100, ' ') + "<meta charset=big5>";
  // A declaration whose ">" is the 1,024th byte is read; one byte later it is cut off.
  const std::string last_byte = std::string(1005, ' ') + "<meta charset=big5>";
  const std::string past_last_byte = " " + last_byte;
  struct Case {
    std::string bytes;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"<meta charset=\"utf-8\">", "utf-8"},
      {"<!DOCTYPE html><HTML><HEAD><META CHARSET=GB2312></HEAD>", "gb2312"},
      {"<meta charset='big5'/>", "big5"},
      {"<meta/charset=gbk>", "gbk"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />", "gb2312"},
      {"<meta content=\"text/html;charset=GBK\" http-equiv=\"content-type\">", "gbk"},
      {"<meta http-equiv=content-type content='text/html; charset=\"koi8-r\"'>", "koi8-r"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset = big5 ; x=y\">", "big5"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk;\">", "gbk"},
      // A content charset counts only with the http-equiv pragma.
      {"<meta content=\"text/html; charset=gb2312\">", std::nullopt},
      {"<meta http-equiv=\"refresh\" content=\"5; charset=gb2312\">", std::nullopt},
      // A charset attribute overrides a content charset; repeated attributes keep the first.
      {"<meta http-equiv=content-type content=\"charset=big5\" charset=gbk>", "gbk"},
      {"<meta charset=big5 charset=gbk>", "big5"},
      // Comments and other tags' attribute values hide what looks like a declaration.
      {"<!-- a > b <meta charset=big5> --><meta charset=utf-8>", "utf-8"},
      {"<!--><meta charset=big5>", "big5"},
      {"<div title=\"<meta charset=big5>\"><meta charset=utf-8>", "utf-8"},
      {"<script>x</script><meta charset=utf-8>", "utf-8"},
      {"<metadata charset=big5><meta charset=gbk>", "gbk"},
      {"<?php echo 1 ?><meta charset=gbk>", "gbk"},
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?><html>", "GB2312"},
      {"<?xml version='1.0' encoding = 'big5' ?><meta charset=utf-8>", "big5"},
      {"<?xml version=\"1.0\"?><meta charset=utf-8>", "utf-8"},
      {" <?xml version=\"1.0\" encoding=\"big5\"?>", std::nullopt},
      // A label that names no encoding is passed over.
      {"<meta charset=\"no-such-charset\"><meta charset=\"gb2312\">", "gb2312"},
      {"<?xml version=\"1.0\" encoding=\"bogus\"?><meta charset=big5>", "big5"},
      {"<meta charset=utf-16>", "utf-16"},
      {"<meta charset=x-user-defined>", "x-user-defined"},
      {"<p>no declaration</p>", std::nullopt},
      {"<meta charset=\"big5", std::nullopt},
      {"<!-- <meta charset=big5>", std::nullopt},
      {far_away, std::nullopt},
      {last_byte, "big5"},
      {past_last_byte, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declared_charset(c.bytes), c.label) << c.bytes;
  }
}

}  // namespace
}  // namespace tianqi::encoding
