#include "file_replace/replace_sequence.h"

#include <random>
#include <stdexcept>
#include <utility>

#include "file_replace/attribute_copy.h"
#include "file_replace/holder_wait.h"
#include "file_replace/in_place_write.h"
#include "file_replace/journal.h"
#include "file_replace/temporary_name.h"
#include "file_replace/write_rules.h"
#include "hints.h"

namespace tianqi::file_replace {
namespace {

using platform::FoundCopy;
using platform::FoundFile;
using platform::LockTarget;
using platform::WriteFacts;

// A name for each step the user may be told of, the same on every system.
constexpr char kOpening[] = "opening for writing";

// How many names a run tries for its temporary file before it gives up.
constexpr int kTemporaryNameAttempts = 100;

const platform::WriterRules& writer_rules() {
  static const platform::WriterRules rules{
      .copy_name = copy_name,
      .lock_file_name = lock_file_name,
      .is_temporary_name = is_temporary_name,
      .is_own_leftover = is_own_leftover,
      .may_follow_link = may_follow_link,
  };
  return rules;
}

std::string file_name_of(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

class Sequence {
 public:
  Sequence(ReplaceSteps& steps, const std::string& path, std::string_view contents,
           const NoteSink& tell)
      : steps_(steps), path_(path), contents_(contents), tell_(tell) {}

  void run() {
    if (const auto failure = steps_.begin(writer_rules())) fail(*failure);
    bool folder_refused = false;
    const bool folder_locked = lock(LockTarget::folder, folder_refused);
    const FoundFile found = steps_.look();
    // Moving over them would succeed or fail by their kind; say so plainly instead.
    if (found.directory) {
      fail({kOpening}, "it is a directory", hints::move_the_folder_away(file_name_of(path_)));
    }
    if (found.read_only) fail({kOpening, 0, ErrorKind::read_only}, "the file is read-only");
    if (found.exists) {
      open_old();
      facts_.exists = true;
    }
    // A folder that cannot hold the lock: the old file itself is locked.
    bool ignored = false;
    const bool locked =
        folder_locked || (folder_refused && facts_.exists && lock(LockTarget::old_file, ignored));
    // Without the lock a copy may be another run's, still writing.
    if (locked) settle_copy();

    if (choose_write_way(facts_) == WriteWay::in_place) return write_over();
    steps_.remove_leftovers();
    if (const SystemError error = create_temporary(); error != 0) {
      facts_.temporary_refused = steps_.kind(error) == ErrorKind::refused;
      if (choose_write_way(facts_) == WriteWay::in_place) return write_over();
      steps_.close_old();
      fail({"creating a temporary file", error, steps_.kind(error)});
    }
    if (facts_.exists) {
      if (const SystemError error = steps_.keep_owner(); error != 0) {
        discard_temporary();
        facts_.owner_refused = steps_.kind(error) == ErrorKind::refused;
        if (choose_write_way(facts_) == WriteWay::in_place) return write_over();
        steps_.close_old();
        fail({"keeping its owner and group", error, steps_.kind(error)});
      }
    }
    if (const auto failure = fill_temporary()) {
      discard_temporary();
      steps_.close_old();
      fail(*failure);
    }
    const SystemError error = wait_while_held([&] { return steps_.rename_over(); });
    if (error != 0) {
      discard_temporary();
      facts_.mount_point = steps_.kind(error) == ErrorKind::busy;
      if (facts_.exists && choose_write_way(facts_) == WriteWay::in_place) {
        // The rename may have closed the old file.
        steps_.close_old();
        open_old();
        return write_over();
      }
      steps_.close_old();
      fail({"replacing the old file", error, steps_.kind(error)});
    }
    steps_.close_old();
  }

 private:
  // Ends the run, saying the step and why: `why`, or the system's words;
  // `hint`, where given, says how to put it right.
  [[noreturn]] void fail(const StepFailure& failure, const char* why = nullptr,
                         std::string hint = "") {
    std::string message = "cannot write " + path_ + ": ";
    message += failure.kind == ErrorKind::held
                   ? "replacing the old file: it is in use by another program"
                   : failure.step;
    if (why != nullptr) {
      message += ": " + std::string(why);
    } else if (failure.error != 0) {
      message += ": " + steps_.describe(failure.error);
    }
    if (!hint.empty()) throw FixableError(message, std::move(hint));
    const std::string name = file_name_of(path_);
    switch (failure.kind) {
      case ErrorKind::held:
        throw FixableError(message, held_file_hint(name));
      case ErrorKind::read_only:
        throw FixableError(message, read_only_hint(steps_.system(), name));
      default:
        throw std::runtime_error(message);
    }
  }

  void tell(std::string text, std::string hint = "") const {
    if (tell_) tell_({path_ + ": " + std::move(text), std::move(hint)});
  }

  SystemError wait_while_held(const std::function<SystemError()>& attempt,
                              std::chrono::milliseconds budget = held_file_budget) {
    return wait_out_holder({
        .attempt = attempt,
        .is_held = [&](SystemError e) { return e != 0 && steps_.kind(e) == ErrorKind::held; },
        .pause = [&](std::chrono::milliseconds length) { steps_.pause(length); },
        .budget = budget,
    });
  }

  // Waits for another run's lock; false where the file system or the folder
  // has none to take, which `refused` tells apart.
  bool lock(LockTarget target, bool& refused) {
    const SystemError error =
        wait_while_held([&] { return steps_.try_lock(target); }, other_writer_budget);
    if (error == 0) return true;
    const ErrorKind kind = steps_.kind(error);
    if (kind == ErrorKind::held) {
      steps_.close_old();
      throw std::runtime_error(
          "cannot write " + path_ + ": another tianqi is still writing it after " +
          std::to_string(other_writer_budget.count()) + " s; the old file is kept");
    }
    refused = kind == ErrorKind::refused;
    return false;
  }

  void open_old() {
    const SystemError error = wait_while_held([&] { return steps_.open_old(facts_); });
    if (error != 0) fail({kOpening, error, steps_.kind(error)});
  }

  // Tries new names until one is free; the first error of another kind ends it.
  SystemError create_temporary() {
    std::random_device entropy;
    std::mt19937_64 generator(entropy());
    SystemError error = 0;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      error = steps_.create_temporary(temporary_name(generator()));
      if (error == 0 || steps_.kind(error) != ErrorKind::exists) break;
    }
    return error;
  }

  // Gives the temporary file what the old one keeps, then its bytes, in this
  // order: the permissions after the extended attributes (on POSIX they set
  // the access control list's mask), the attributes after the bytes.
  std::optional<StepFailure> fill_temporary() {
    const auto step = [&](SystemError error, const char* name) -> std::optional<StepFailure> {
      if (error == 0) return std::nullopt;
      return StepFailure{name, error, steps_.kind(error)};
    };
    std::optional<StepFailure> failure;
    if (facts_.exists) {
      platform::AttributeAccess* attributes = steps_.extended_attributes();
      failure = step(attributes ? copy_attributes(*attributes) : 0,
                     "keeping its access control list and extended attributes");
      if (!failure) failure = step(steps_.keep_permissions(), "keeping its permissions");
    }
    if (!failure) failure = step(steps_.write_temporary(contents_), "writing");
    if (!failure) failure = step(steps_.flush_temporary(), "flushing to disk");
    if (!failure && facts_.exists)
      failure = step(steps_.keep_attributes(), "keeping its attributes");
    if (!failure) failure = step(steps_.close_temporary(), "closing");
    return failure;
  }

  // A program that looks at new files (a virus scanner) may hold it for a while.
  void discard_temporary() {
    wait_while_held([&] { return steps_.discard_temporary(); });
  }

  std::string describe_in_place(const InPlaceOutcome& outcome) const {
    return in_place_failure(outcome, [this](unsigned long e) { return steps_.describe(e); });
  }

  CurrentFile current_file() {
    CurrentFile file{.exists = facts_.exists, .regular = facts_.regular};
    if (const auto identity = facts_.exists ? steps_.old_identity() : std::nullopt) {
      file.identity = *identity;
    } else {
      file.exists = false;
    }
    return file;
  }

  // Removes a copy of ours whose work is done. One that cannot be removed is
  // marked as spent, so that no later run puts it back or speaks of it
  // again; returns what keeps it, if anything does.
  std::optional<std::string> retire_copy() {
    const SystemError error = steps_.remove_copy();
    if (error == 0) return std::nullopt;
    std::string why = "could not be removed: " + steps_.describe(error);
    const SystemError mark_error = steps_.mark_copy_spent(spent_journal_mark());
    if (mark_error != 0) why += "; nor marked as used: " + steps_.describe(mark_error);
    return why;
  }

  // A copy left beside the file means a run was stopped while it wrote the
  // file in place. Its old bytes go back, as a step of their own, only where
  // the copy is surely one this program made, whole, of this file as the
  // stopped write left it; a copy of ours that is not is removed, anything
  // else is left alone. Either is said in one line, with a hint.
  void settle_copy() {
    const FoundCopy found = steps_.find_copy();
    if (!found.exists) return;
    const std::optional<JournalHeader> header = header_of_our_copy(found);
    if (!header) return;
    // Its write ended; it was reported when it was marked.
    if (header->spent) {
      if (steps_.remove_copy() != 0) steps_.close_copy();
      return;
    }
    std::optional<std::string> body, current;
    const std::optional<std::string> stale = staleness(*header, found.size, body, current);
    const std::string_view old_bytes =
        body ? std::string_view(*body).substr(0, header->file.size) : std::string_view();
    steps_.hold_ending_signals(true);
    if (stale) {
      const std::string copy = steps_.copy_path();
      const auto kept = retire_copy();
      tell(copy + ", left by a run that was stopped, was not put back: " + *stale + "; it " +
               kept.value_or("was removed"),
           kept ? hints::remove_the_copy(file_name_of(copy))
                : hints::stale_copy_not_put_back(file_name_of(path_)));
    } else {
      put_back(*current, old_bytes);
    }
    steps_.hold_ending_signals(false);
  }

  // The header of a copy this program made, or nullopt, said in one line,
  // where the copy is not surely one of ours: it is then left as it is.
  std::optional<JournalHeader> header_of_our_copy(const FoundCopy& found) {
    std::optional<std::string> distrust = distrusted_copy(found.facts);
    std::optional<JournalHeader> header;
    if (!distrust) {
      if (const auto start = found.size >= journal_header_size
                                 ? steps_.read_copy(0, journal_header_size)
                                 : std::nullopt) {
        header = parse_journal_header(*start);
      }
      if (!header) distrust = "it holds no copy this program made";
    }
    if (distrust) {
      const std::string copy = steps_.copy_path();
      steps_.close_copy();
      tell(copy + " was not used: " + *distrust + "; it is left as it is",
           hints::copy_not_made_here(file_name_of(copy)));
    }
    return header;
  }

  // Why a copy of ours, `size` bytes long, may not be put back, or nullopt
  // where it may: then `body` holds its bytes and `current` the file's.
  std::optional<std::string> staleness(const JournalHeader& header, std::uint64_t size,
                                       std::optional<std::string>& body,
                                       std::optional<std::string>& current) {
    if (size != header.journal_size()) return "the copy is incomplete";
    body = steps_.read_copy(journal_header_size, size - journal_header_size);
    if (!body || !journal_body_is_whole(header, *body)) return "the copy is damaged";
    if (auto stale = not_left_by_the_write(header, current_file())) return stale;
    current = steps_.read_old(max_in_place_bytes);
    const std::string_view bytes(*body);
    if (!current || !is_interrupted_write(*current, bytes.substr(0, header.file.size),
                                          bytes.substr(header.file.size))) {
      return "the file has changed since";
    }
    return std::nullopt;
  }

  // Puts the old bytes back over what the stopped write left, then removes
  // the copy. A run stopped before its first byte changed has nothing to put
  // back, nor to say.
  void put_back(const std::string& current, std::string_view old_bytes) {
    const std::string copy = steps_.copy_path();
    if (current == old_bytes) {
      if (const auto kept = retire_copy()) {
        tell(copy + ", left by a run that was stopped before it changed the file, " + *kept,
             hints::remove_the_copy(file_name_of(copy)));
      }
      return;
    }
    const InPlaceOutcome outcome = write_in_place(steps_.old_file(), current, old_bytes);
    if (!outcome.ok()) {
      steps_.hold_ending_signals(false);
      steps_.close_copy();
      steps_.close_old();
      throw std::runtime_error("cannot write " + path_ + ": putting back the old forecast from " +
                               copy + ": " + describe_in_place(outcome));
    }
    const auto kept = retire_copy();
    tell(
        "a run that was stopped while writing it had left it half written; the old forecast "
        "was put back from " +
            copy + (kept ? "; it " + *kept : ""),
        kept ? hints::remove_the_copy(file_name_of(copy)) : "");
  }

  // Writes over the old file's own bytes, behind a copy of them that stays
  // until the new bytes are on disk. Ending signals wait from before the
  // copy is made until it is gone, or the old bytes are back.
  void write_over() {
    if (!facts_.regular) {
      if (const SystemError error = steps_.write_stream(contents_); error != 0) {
        steps_.close_old();
        fail({"writing", error, steps_.kind(error)});
      }
      if (const SystemError error = steps_.close_old(); error != 0) {
        fail({"closing", error, steps_.kind(error)});
      }
      return;
    }
    const std::optional<FileIdentity> identity = steps_.old_identity();
    if ((identity && identity->size > max_in_place_bytes) ||
        contents_.size() > max_in_place_bytes) {
      steps_.close_old();
      throw std::runtime_error(
          "cannot write " + path_ + ": writing in place: the file is larger than " +
          std::to_string(max_in_place_bytes >> 20) + " MiB; a forecast file holds a few lines");
    }
    const std::optional<std::string> old = steps_.read_old(max_in_place_bytes);
    steps_.hold_ending_signals(true);
    // Where no copy can be made (a folder that takes no new file, a full
    // disk), the old bytes are still put back after a failed step.
    const bool copied =
        old && identity && steps_.write_copy(journal_bytes(*identity, *old, contents_)) == 0;
    const InPlaceOutcome outcome = write_in_place(steps_.old_file(), old, contents_);
    const SystemError close_error = steps_.close_old();
    const bool whole = outcome.ok() || outcome.restore_failed_step == nullptr;
    if (copied && whole) {
      if (const auto kept = retire_copy()) {
        tell(steps_.copy_path() + ", the copy of its old bytes, " + *kept,
             hints::remove_the_copy(file_name_of(steps_.copy_path())));
      }
    } else if (copied) {
      steps_.close_copy();
    }
    steps_.hold_ending_signals(false);
    if (!outcome.ok()) {
      std::string message = "cannot write " + path_ + ": " + describe_in_place(outcome);
      if (copied && !whole) message += "; the old forecast is kept in " + steps_.copy_path();
      throw std::runtime_error(message);
    }
    if (close_error != 0) fail({"closing", close_error, steps_.kind(close_error)});
  }

  ReplaceSteps& steps_;
  const std::string& path_;
  std::string_view contents_;
  const NoteSink& tell_;
  WriteFacts facts_;
};

}  // namespace

void replace_file(const std::string& path, std::string_view contents, ReplaceSteps& steps,
                  const NoteSink& tell) {
  Sequence(steps, path, contents, tell).run();
}

std::string read_only_hint(System system, std::string_view file_name) {
  return system == System::windows ? hints::clear_read_only_in_properties(file_name)
                                   : hints::make_writable_with_chmod(file_name);
}

std::string held_file_hint(std::string_view file_name) {
  return hints::close_the_program_holding(file_name);
}

}  // namespace tianqi::file_replace
