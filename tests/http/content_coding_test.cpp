#include "http/content_coding.h"

#include <gtest/gtest.h>

#include <string>

#include "http/http.h"
#include "support/compressed.h"

namespace tianqi::http {
namespace {

const std::string kPage = "<html><body>" + std::string(5000, 'x') + "北京</body></html>";
constexpr int kRaw = test::kRawDeflate;
using test::compressed;
using test::kGzip;
using test::kZlib;

TEST(DecodeContentTest, UndoesEachCodingInTurn) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_encoding;
  };
  const Case cases[] = {
      {"none", kPage, ""},
      {"identity", kPage, "identity"},
      {"gzip", compressed(kPage, kGzip), "gzip"},
      {"x-gzip in capitals", compressed(kPage, kGzip), " X-GZIP "},
      {"deflate as zlib data", compressed(kPage, kZlib), "deflate"},
      {"deflate sent raw", compressed(kPage, kRaw), "Deflate"},
      {"two codings, the last applied first off", compressed(compressed(kPage, kZlib), kGzip),
       "deflate, gzip"},
      {"identity among them", compressed(kPage, kGzip), "identity, gzip"},
      {"an empty item of the list", compressed(kPage, kGzip), ", gzip"},
      {"gzip members in turn, as gunzip",
       compressed(kPage.substr(0, 3000), kGzip) + compressed(kPage.substr(3000), kGzip), "gzip"},
      {"three members, one empty",
       compressed(kPage.substr(0, 10), kGzip) + compressed("", kGzip) +
           compressed(kPage.substr(10), kGzip),
       "gzip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_content(c.body, c.content_encoding), kPage) << c.name;
  }
  EXPECT_EQ(decode_content(compressed("", kGzip), "gzip"), "");
  EXPECT_EQ(decode_content("", "gzip"), "");  // nothing sent, nothing to undo
}

TEST(DecodeContentTest, RefusesWhatItCannotUndo) {
  std::string damaged = compressed(kPage, kGzip);
  damaged[12] = static_cast<char>(~damaged[12]);
  const std::string over_cap = compressed(std::string(max_body_bytes + 1, 'a'), kGzip);
  struct Case {
    const char* name;
    std::string body;
    const char* content_encoding;
    const char* says;
  };
  const Case cases[] = {
      {"unknown coding", kPage, "br", "unsupported content encoding \"br\""},
      {"zstd, never asked for", kPage, "zstd", "unsupported content encoding \"zstd\""},
      {"a coding whose name would drive the terminal", kPage, "\x1b]0;x\x07",
       "unsupported content encoding (a value not shown)"},
      {"gzip followed by other bytes", compressed(kPage, kGzip) + "<p>more</p>", "gzip",
       "the gzip body is damaged"},
      {"gzip followed by a member cut short",
       compressed(kPage, kGzip) + compressed(kPage, kGzip).substr(0, 30), "gzip", "damaged"},
      {"zlib data followed by other bytes", compressed(kPage, kZlib) + "x", "deflate",
       "the deflate body is damaged"},
      {"zlib data twice", compressed(kPage, kZlib) + compressed(kPage, kZlib), "deflate",
       "damaged"},
      {"raw deflate followed by other bytes", compressed(kPage, kRaw) + "x", "deflate", "damaged"},
      {"raw deflate cut short", compressed(kPage, kRaw).substr(0, 40), "deflate", "damaged"},
      {"zlib data cut short", compressed(kPage, kZlib).substr(0, 40), "deflate", "damaged"},
      {"gzip cut before its trailer",
       compressed(kPage, kGzip).substr(0, compressed(kPage, kGzip).size() - 4), "gzip", "damaged"},
      {"damaged gzip", damaged, "gzip", "the gzip body is damaged"},
      {"plain text called gzip", kPage, "gzip", "the gzip body is damaged"},
      {"plain text called deflate", kPage, "deflate", "the deflate body is damaged"},
      {"cut short", compressed(kPage, kGzip).substr(0, 40), "gzip", "damaged"},
      {"one byte over the cap", over_cap, "gzip", "larger than 4 MiB"},
  };
  for (const Case& c : cases) {
    try {
      decode_content(c.body, c.content_encoding);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const RequestError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
}

// Each coding costs a pass over the body: a chain of five is undone, a
// longer one refused before any work, as libcurl refuses it.
TEST(DecodeContentTest, ChainsOfAtMostFiveCodings) {
  struct Case {
    const char* name;
    int gzip_layers;
    const char* content_encoding;
    bool decoded;
  };
  const Case cases[] = {
      {"one", 1, "gzip", true},
      {"five", 5, "gzip, gzip, gzip,gzip , gzip", true},
      {"five with identity", 4, "gzip, identity, gzip, gzip, gzip", true},
      {"six", 6, "gzip, gzip, gzip, gzip, gzip, gzip", false},
      {"five and identity", 5, "gzip, gzip, gzip, gzip, gzip, identity", false},
  };
  for (const Case& c : cases) {
    std::string body = kPage;
    for (int i = 0; i < c.gzip_layers; ++i) body = compressed(body, kGzip);
    try {
      EXPECT_EQ(decode_content(body, c.content_encoding), kPage) << c.name;
      EXPECT_TRUE(c.decoded) << c.name << ": decoded";
    } catch (const RequestError& error) {
      EXPECT_FALSE(c.decoded) << c.name << ": " << error.what();
      EXPECT_STREQ(error.what(), "more than 5 content codings") << c.name;
    }
  }
}

TEST(DecodeContentTest, BodyOfExactlyTheCapPasses) {
  const std::string at_cap = compressed(std::string(max_body_bytes, 'a'), kGzip);
  EXPECT_EQ(decode_content(at_cap, "gzip").size(), max_body_bytes);
}

}  // namespace
}  // namespace tianqi::http
