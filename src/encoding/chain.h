#pragma once

// The chain of candidate encodings that turns a fetched page's bytes into
// UTF-8 text, worked out from the bytes alone.

#include <string>

namespace tianqi::encoding {

// Decodes a page body into UTF-8 text (any leading byte-order mark removed).
//
// Candidates, in order; the first that decodes the whole body without error wins:
// the encoding a byte-order mark names (UTF-8, UTF-16LE, UTF-16BE); the charset
// declared near the start (see declared_charset and declared_encoding in
// prescan.h); the system detector's guess over the whole body (see
// platform/encoding_detection.h); UTF-8; windows-1252.
// When none is clean, the body is decoded with U+FFFD for the bad bytes, using
// whichever of the byte-order-mark, declared, detected and UTF-8 candidates
// needs the fewest replacements (earlier ones win ties), so that one stray byte
// in a GBK page does not turn the whole page into replacement characters.
// A valid UTF-8 body read as UTF-8, the common case, becomes the text without
// being copied.
std::string decode_document(std::string bytes);

}  // namespace tianqi::encoding
