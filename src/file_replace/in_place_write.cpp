#include "file_replace/in_place_write.h"

#include <algorithm>

namespace tianqi::file_replace {
namespace {

// What has changed in the file so far, so that only that is undone: a write
// that failed at once, as under a file-size limit, changed nothing.
struct Changes {
  std::uint64_t written_end = 0;  // bytes from offset 0 that may hold new contents
  bool length_changed = false;
};

// Puts back what `changes` covers; returns the step that failed, if any.
const char* put_back(InPlaceFile& file, std::optional<std::string_view> old_contents,
                     const Changes& changes, unsigned long& error) {
  if (changes.written_end == 0 && !changes.length_changed) return nullptr;
  if (!old_contents) return "the old file could not be read";
  const std::string_view old = *old_contents;
  std::uint64_t written = 0;
  // Once the file was cut, the old bytes past the new length are gone too.
  const auto rewritten = changes.length_changed
                             ? old.size()
                             : std::min<std::uint64_t>(changes.written_end, old.size());
  if (rewritten > 0 && (error = file.write_at(0, old.substr(0, rewritten), written)) != 0) {
    return "writing";
  }
  if ((changes.length_changed || changes.written_end > old.size()) &&
      (error = file.set_length(old.size())) != 0) {
    return "truncating";
  }
  if ((error = file.flush()) != 0) return "flushing to disk";
  return nullptr;
}

}  // namespace

InPlaceOutcome write_in_place(InPlaceFile& file, std::optional<std::string_view> old_contents,
                              std::string_view contents) {
  InPlaceOutcome outcome;
  Changes changes;
  const auto failed = [&](const char* step, unsigned long error) {
    outcome.failed_step = step;
    outcome.error = error;
    outcome.restore_failed_step = put_back(file, old_contents, changes, outcome.restore_error);
    return outcome;
  };
  if (const unsigned long error = file.reserve(contents.size()); error != 0) {
    return failed("reserving space", error);
  }
  std::uint64_t written = 0;
  const unsigned long write_error = file.write_at(0, contents, written);
  changes.written_end = written;
  if (write_error != 0) return failed("writing", write_error);
  changes.length_changed = true;
  if (const unsigned long error = file.set_length(contents.size()); error != 0) {
    return failed("truncating", error);
  }
  if (const unsigned long error = file.flush(); error != 0)
    return failed("flushing to disk", error);
  return outcome;
}

std::string in_place_failure(const InPlaceOutcome& outcome,
                             const std::function<std::string(unsigned long)>& describe) {
  std::string message = std::string(outcome.failed_step) + ": " + describe(outcome.error);
  if (outcome.restore_failed_step != nullptr) {
    message +=
        "; the old contents could not be put back: " + std::string(outcome.restore_failed_step);
    if (outcome.restore_error != 0) message += ": " + describe(outcome.restore_error);
  }
  return message;
}

}  // namespace tianqi::file_replace
