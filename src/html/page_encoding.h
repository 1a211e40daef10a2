#pragma once

// Works out the character encoding of a fetched page from its bytes alone and
// decodes it into UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::html {

// Decodes a page body into UTF-8 text (any leading byte-order mark removed).
//
// Candidates, in order; the first that decodes the whole body without error wins:
// the encoding a byte-order mark names (UTF-8, UTF-16LE, UTF-16BE); the charset
// declared near the start (see declared_charset; a declared UTF-16 means UTF-8,
// since the declaration was readable as ASCII, and x-user-defined means
// windows-1252); the system detector's guess over the whole body (see
// platform/encoding_detection.h); UTF-8; windows-1252.
// When none is clean, the body is decoded with U+FFFD for the bad bytes, using
// whichever of the byte-order-mark, declared, detected and UTF-8 candidates
// needs the fewest replacements (earlier ones win ties), so that one stray byte
// in a GBK page does not turn the whole page into replacement characters.
std::string decode_document(std::string_view bytes);
// The same for a body the caller gives up: a valid UTF-8 body read as UTF-8,
// the common case, becomes the text without being copied.
std::string decode_document(std::string&& bytes);
inline std::string decode_document(const char* bytes) {
  return decode_document(std::string_view(bytes));
}

// The WHATWG name of the encoding a label stands for ("gb2312" -> "gbk",
// "latin1" -> "windows-1252"; case-insensitive, ASCII white space trimmed);
// nullopt for an unknown label. The names are what platform/text_codec.h
// decodes. Labels of encodings it lacks (x-user-defined, and those browsers
// decode to a single U+FFFD such as hz-gb-2312 and iso-2022-kr) are unknown
// here; iso-8859-8-i is read as iso-8859-8.
std::optional<std::string> encoding_for_label(std::string_view label);

// The charset the document declares in its first 1024 bytes, if any: the
// encoding of an XML declaration at the very start, else the first <meta
// charset> or <meta http-equiv="Content-Type" content="...; charset=...">
// outside comments, found the way browsers prescan a page. Declarations whose
// label names no encoding decode_document can use are passed over. Returns the
// label as written (lower-cased for meta elements), not yet mapped.
std::optional<std::string> declared_charset(std::string_view bytes);

}  // namespace tianqi::html
