#pragma once

// The copy a write in place keeps beside the file (copy_name()), kept as a
// rollback journal: a header that names the file the bytes were saved from
// and holds the length and checksum of the old bytes and of the new ones,
// then the old bytes, then the new. It is flushed to disk before the file's
// first byte changes and removed once the file is whole again. A later run
// puts the old bytes back only from a journal it can prove to be such a
// copy, of this file, in a state an interrupted write leaves; everything
// else about it is decided here, from facts each system gathers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

using platform::CopyFacts;
using platform::FileIdentity;

// A file written in place, and the journal of it, hold at most this much:
// the forecast is a few lines.
inline constexpr std::uint64_t max_in_place_bytes = 1 << 20;

inline constexpr std::size_t journal_header_size = 64;

struct JournalHeader {
  FileIdentity file;  // the file as it was before the write (its size: the old bytes')
  std::uint32_t old_checksum = 0;
  std::uint64_t new_size = 0;
  std::uint32_t new_checksum = 0;
  bool spent = false;  // its write ended, but the journal could not be removed
  std::uint64_t journal_size() const { return journal_header_size + file.size + new_size; }
};

// CRC-32, as zlib and gzip compute it.
std::uint32_t checksum(std::string_view bytes);

// The whole journal of a write of `new_bytes` over `file`, whose bytes are
// `old_bytes`.
std::string journal_bytes(const FileIdentity& file, std::string_view old_bytes,
                          std::string_view new_bytes);

// What is written over the first bytes of a journal whose write has ended,
// where it cannot be removed: it stays recognisably ours, never to be put back.
std::string_view spent_journal_mark();

// The header at the start of `bytes`; none where they hold no whole header
// this program wrote, or one that claims more than max_in_place_bytes.
std::optional<JournalHeader> parse_journal_header(std::string_view bytes);

// Whether `body`, what follows the header, holds whole the bytes it promises.
bool journal_body_is_whole(const JournalHeader& header, std::string_view body);

// Why the copy is not to be read as a journal of ours, or none where it may be.
std::optional<std::string> distrusted_copy(const CopyFacts& facts);

// The file the journal names, as the run finds it now.
struct CurrentFile {
  bool exists = false;
  bool regular = false;
  FileIdentity identity{};
};

// Whether the file may be the one the journal was written for, left by an
// interrupted write (its name and state, not yet its bytes); otherwise why not.
std::optional<std::string> not_left_by_the_write(const JournalHeader& header,
                                                 const CurrentFile& file);

// Whether `current` holds what an interrupted write of `new_bytes` over
// `old_bytes` leaves: every byte is the old file's or the new one's at its
// place, and the length lies between theirs. A file edited since, by hand
// or by another program, holds other bytes.
bool is_interrupted_write(std::string_view current, std::string_view old_bytes,
                          std::string_view new_bytes);

}  // namespace tianqi::file_replace
