/*
 * Builds and checks the bytes of a journal that holds a file's old and new contents, so that a
 * write cut short can be recognised. journal_bytes lays out a fixed header, the old bytes, then
 * the new ones. On the way back, parse_journal_header comes first, since journal_body_is_whole and
 * not_left_by_the_write both work from the header it returns. is_interrupted_write then compares
 * contents byte by byte. Nothing here touches a file: callers pass in the bytes and facts, and get
 * back a verdict or a reason in words.
 */
#include "file_replace/journal.h"

#include <zlib.h>

#include <algorithm>

namespace tianqi::file_replace {
namespace {

// The header, little-endian: magic, then the fields its checksum covers.
constexpr std::string_view kLiveMagic = "TIANQIJ1";
// Same length as the live magic and outside the header checksum, so overwriting these eight bytes
// alone marks a journal spent and leaves the rest of it valid.
constexpr std::string_view kSpentMagic = "TIANQIJ0";
constexpr std::size_t kDevice = 8, kIndex = 16, kModified = 24, kOldSize = 32, kOldChecksum = 40,
                      kNewChecksum = 44, kNewSize = 48, kHeaderChecksum = 56, kReserved = 60;
// Ties the offsets to the declared header size: the last field takes bytes 60 to 63, so the header
// is 64 bytes and the old contents start there.
static_assert(kReserved + 4 == journal_header_size);

// Lowest byte first: 0x1234 in two bytes is stored as 34 12, whatever the machine's own order.
void put(std::string& header, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get(std::string_view header, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and overwrite the
    // higher bits already read.
    value = (value << 8) | static_cast<unsigned char>(header[at + i]);
  }
  return value;
}

std::uint32_t header_checksum(std::string_view header) {
  return checksum(header.substr(kDevice, kHeaderChecksum - kDevice));
}

}  // namespace

std::uint32_t checksum(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a uInt length: large inputs go in pieces.
  while (!bytes.empty()) {
    // Feeding each piece the previous result gives the same CRC as one pass over the whole; 1 GiB
    // fits a 32-bit uInt. Empty input skips the loop and gives 0.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
    bytes.remove_prefix(piece);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string journal_bytes(const FileIdentity& file, std::string_view old_bytes,
                          std::string_view new_bytes) {
  std::string journal(journal_header_size, '\0');
  journal.replace(0, kLiveMagic.size(), kLiveMagic);
  put(journal, kDevice, file.device, 8);
  put(journal, kIndex, file.index, 8);
  put(journal, kModified, static_cast<std::uint64_t>(file.modified), 8);
  put(journal, kOldSize, old_bytes.size(), 8);
  put(journal, kOldChecksum, checksum(old_bytes), 4);
  put(journal, kNewChecksum, checksum(new_bytes), 4);
  put(journal, kNewSize, new_bytes.size(), 8);
  // Must come after the other fields, as it covers bytes 8 to 55. The reserved bytes keep the
  // zeros of the initial fill, which parse_journal_header insists on.
  put(journal, kHeaderChecksum, header_checksum(journal), 4);
  journal.append(old_bytes);
  journal.append(new_bytes);
  return journal;
}

std::string_view spent_journal_mark() { return kSpentMagic; }

std::optional<JournalHeader> parse_journal_header(std::string_view bytes) {
  if (bytes.size() < journal_header_size) return std::nullopt;
  const std::string_view magic = bytes.substr(0, kLiveMagic.size());
  if (magic != kLiveMagic && magic != kSpentMagic) return std::nullopt;
  if (get(bytes, kHeaderChecksum, 4) != header_checksum(bytes) || get(bytes, kReserved, 4) != 0) {
    return std::nullopt;
  }
  JournalHeader header;
  header.file = {
      .device = get(bytes, kDevice, 8),
      .index = get(bytes, kIndex, 8),
      .size = get(bytes, kOldSize, 8),
      .modified = static_cast<std::int64_t>(get(bytes, kModified, 8)),
  };
  header.old_checksum = static_cast<std::uint32_t>(get(bytes, kOldChecksum, 4));
  header.new_checksum = static_cast<std::uint32_t>(get(bytes, kNewChecksum, 4));
  header.new_size = get(bytes, kNewSize, 8);
  header.spent = magic == kSpentMagic;
  // A matching checksum does not bound the sizes, and journal_body_is_whole adds them and uses one
  // as an offset.
  if (header.file.size > max_in_place_bytes || header.new_size > max_in_place_bytes) {
    return std::nullopt;
  }
  return header;
}

bool journal_body_is_whole(const JournalHeader& header, std::string_view body) {
  // The exact length is settled first, so both substr calls below stay within the body.
  if (body.size() != header.file.size + header.new_size) return false;
  return checksum(body.substr(0, header.file.size)) == header.old_checksum &&
         checksum(body.substr(header.file.size)) == header.new_checksum;
}

// Returns the first objection, or nullopt when none of these tests has one.
std::optional<std::string> distrusted_copy(const CopyFacts& facts) {
  if (facts.link) return "it is a link";
  if (!facts.regular) return "it is not a regular file";
  if (!facts.same_file) return "it changed while it was opened";
  if (!facts.owned_by_user) return "it belongs to another user";
  if (facts.links != 1) return "it has more than one name";
  return std::nullopt;
}

std::optional<std::string> not_left_by_the_write(const JournalHeader& header,
                                                 const CurrentFile& file) {
  if (!file.exists) return "the file is gone";
  const FileIdentity& now = file.identity;
  if (!file.regular || now.device != header.file.device || now.index != header.file.index) {
    return "the file was replaced by another";
  }
  // A write moves the time on; a file older than the copy was put there since.
  const std::uint64_t shortest = std::min(header.file.size, header.new_size);
  const std::uint64_t longest = std::max(header.file.size, header.new_size);
  // An in-place write keeps the length between the two sizes: going from 100 bytes to 60, the file
  // stays at 100 until it is cut. An equal time is accepted.
  if (now.modified < header.file.modified || now.size < shortest || now.size > longest) {
    return "the file has changed since";
  }
  return std::nullopt;
}

// True when each byte equals the old or the new one at its offset. With old "abcd" and new "xyz",
// "xycd" passes and "xyqd" fails, as q is neither c nor z. Past the end of the shorter text only
// the longer can match. The untouched old contents and the finished new ones pass too.
bool is_interrupted_write(std::string_view current, std::string_view old_bytes,
                          std::string_view new_bytes) {
  const std::size_t shortest = std::min(old_bytes.size(), new_bytes.size());
  const std::size_t longest = std::max(old_bytes.size(), new_bytes.size());
  if (current.size() < shortest || current.size() > longest) return false;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const bool old_here = i < old_bytes.size() && current[i] == old_bytes[i];
    const bool new_here = i < new_bytes.size() && current[i] == new_bytes[i];
    if (!old_here && !new_here) return false;
  }
  return true;
}

}  // namespace tianqi::file_replace
