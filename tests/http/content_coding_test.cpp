#include "http/content_coding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "http/http.h"

namespace tianqi::http {
namespace {

// `data` compressed with zlib; `window_bits` picks the wrapper as for inflate.
std::string compressed(const std::string& data, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

const std::string kPage = "<html><body>" + std::string(5000, 'x') + "北京</body></html>";
constexpr int kGzip = 16 + MAX_WBITS;
constexpr int kZlib = MAX_WBITS;
constexpr int kRaw = -MAX_WBITS;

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
      {"one byte over the cap", over_cap, "gzip", "larger than 64 MiB"},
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

TEST(DecodeContentTest, BodyOfExactlyTheCapPasses) {
  const std::string at_cap = compressed(std::string(max_body_bytes, 'a'), kGzip);
  EXPECT_EQ(decode_content(at_cap, "gzip").size(), max_body_bytes);
}

}  // namespace
}  // namespace tianqi::http
