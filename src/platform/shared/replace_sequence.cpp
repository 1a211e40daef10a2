/*
 * Replaces a file's contents by renaming a filled temporary file over it, or by writing over its
 * own bytes. run() locks, looks, opens the old file and puts back a leftover copy. From then on
 * facts_ gathers what each step learns, and choose_write_way() is asked again after a failed step,
 * so a run can start with a temporary file and still end in write_over(). Failures leave as
 * exceptions; notes_ carries what a successful run should still tell.
 */
#include "platform/shared/replace_sequence.h"

#include <stdexcept>

#include "hint.h"
#include "hints.h"

namespace tianqi::platform {
namespace {

// Both separators count on either system: "out/week.txt" and "out\week.txt" both give "week.txt".
// A path without one is returned whole.
std::string file_name_of(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Serves one run: facts_ and notes_ build up and are not reset. It keeps references and a view, so
// the caller's steps, path and contents must outlive it.
class Sequence {
 public:
  Sequence(ReplaceSteps& steps, const std::string& path, std::string_view contents)
      : steps_(steps), path_(path), contents_(contents) {}

  std::vector<std::string> run() {
    bool folder_refused = false;
    // Locked before look(), since another writer could change what is found while this run waits
    // for it.
    const bool folder_locked = lock(LockTarget::folder, folder_refused);
    const FoundFile found = steps_.look();
    if (found.refusal) fail(*found.refusal);
    if (found.exists) {
      open_old();
      facts_.exists = true;
    }
    // A folder that cannot hold the lock: the old file itself is locked.
    bool ignored = false;
    // The old file can be locked only once it is open, so this comes after open_old(). If this
    // lock cannot be had either, the run goes on without one.
    const bool locked =
        folder_locked || (folder_refused && facts_.exists && lock(LockTarget::old_file, ignored));
    // Without the lock a copy may be another run's, still writing.
    if (locked && facts_.exists && facts_.regular) put_back_copy();

    if (choose_write_way(facts_) == WriteWay::in_place) return write_over();
    steps_.remove_leftovers();
    if (const SystemError error = steps_.create_temporary(); error != 0) {
      // A refusal becomes a fact and the choice is put again: a folder that takes no new file may
      // still hold an old file that can be written in place.
      facts_.temporary_refused = steps_.kind(error) == ErrorKind::refused;
      if (choose_write_way(facts_) == WriteWay::in_place) return write_over();
      steps_.close_old();
      fail({"creating a temporary file", error, steps_.kind(error)});
    }
    if (facts_.exists) {
      if (const SystemError error = steps_.keep_owner(); error != 0) {
        // The temporary file goes first, as neither writing in place nor failing has a use for it.
        steps_.discard_temporary();
        facts_.owner_refused = steps_.kind(error) == ErrorKind::refused;
        if (choose_write_way(facts_) == WriteWay::in_place) return write_over();
        steps_.close_old();
        fail({"keeping its owner and group", error, steps_.kind(error)});
      }
    }
    // The old file's bytes are untouched up to here, so a failure only needs the temporary file
    // discarded.
    if (const auto failure = steps_.fill_temporary(contents_)) {
      steps_.discard_temporary();
      steps_.close_old();
      fail(*failure);
    }
    const SystemError error = wait_while_held([&] { return steps_.rename_over(); });
    if (error != 0) {
      steps_.discard_temporary();
      facts_.mount_point = steps_.kind(error) == ErrorKind::busy;
      // Without an old file there is nothing to write over, so a busy name then ends the run.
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
    return notes_;
  }

 private:
  // Builds "cannot write <path>: <step>: <why>", leaving out the last part when the error is 0. It
  // closes nothing, so an old file still open must be closed before the call.
  [[noreturn]] void fail(const StepFailure& failure) {
    std::string message = "cannot write " + path_ + ": ";
    message += failure.kind == ErrorKind::held
                   ? "replacing the old file: it is in use by another program"
                   : failure.step;
    if (failure.error != 0) message += ": " + steps_.describe(failure.error);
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

  // Repeats the attempt only while its error is of kind held; success or any other error is
  // returned as it is. The default budget is for a file another program holds, and lock() passes
  // its own.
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
      // The old file may be open by now, when it is the lock's target itself.
      steps_.close_old();
      throw std::runtime_error(
          "cannot write " + path_ + ": another tianqi is still writing it after " +
          std::to_string(other_writer_budget.count()) + " s; the old file is kept");
    }
    refused = kind == ErrorKind::refused;
    return false;
  }

  // A failure with error 0 looks like success to the wait, which ends it at once, but it is still
  // in `failure` and is reported afterwards. Each attempt overwrites the one before, so the last
  // one counts.
  void open_old() {
    std::optional<StepFailure> failure;
    wait_while_held([&] {
      failure = steps_.open_old(facts_);
      return failure ? failure->error : 0;
    });
    if (failure) fail(*failure);
  }

  std::string describe_in_place(const InPlaceOutcome& outcome) const {
    return in_place_failure(outcome, [this](unsigned long e) { return steps_.describe(e); });
  }

  InPlaceOutcome write_in_place_now(const std::optional<std::string>& old,
                                    std::string_view contents) {
    // An ending signal between the first and last byte would leave the file half written, so
    // signals wait for just this write.
    steps_.hold_ending_signals(true);
    const InPlaceOutcome outcome = write_in_place(
        steps_.old_file(), old ? std::optional<std::string_view>(*old) : std::nullopt, contents);
    steps_.hold_ending_signals(false);
    return outcome;
  }

  // A copy left beside the file means a run was stopped while it wrote the
  // file in place: its old bytes go back before anything else happens.
  void put_back_copy() {
    const FoundCopy copy = steps_.find_copy();
    if (!copy.exists || !copy.own || !copy.bytes) return;
    // The half-written bytes are passed as the old ones, to go back if this write fails. The copy
    // is removed only after success, so a failure here leaves it in place.
    const InPlaceOutcome outcome = write_in_place_now(steps_.read_old(), *copy.bytes);
    if (!outcome.ok()) {
      steps_.close_old();
      throw std::runtime_error("cannot write " + path_ + ": putting back the old forecast from " +
                               steps_.copy_path() + ": " + describe_in_place(outcome));
    }
    steps_.remove_copy();
    notes_.push_back(path_ +
                     ": a run that was stopped while writing it had left it half written; the "
                     "old forecast was put back from " +
                     steps_.copy_path());
  }

  // Writes over the old file's own bytes, behind a copy of them that stays
  // until the new bytes are on disk.
  std::vector<std::string> write_over() {
    // A FIFO or a device has no old bytes to copy or restore.
    if (!facts_.regular) {
      if (const auto failure = steps_.write_stream(contents_)) fail(*failure);
      return notes_;
    }
    const std::optional<std::string> old = steps_.read_old();
    // Where no copy can be made (a folder that takes no new file, a full
    // disk), the old bytes are still put back after a failed step.
    const bool copied = old && steps_.write_copy(*old) == 0;
    const InPlaceOutcome outcome = write_in_place_now(old, contents_);
    const SystemError close_error = steps_.close_old();
    // Whether the file holds one full version, new or old. If the write fails but the restore
    // works, the copy is removed and goes unmentioned; if the restore fails too, the copy stays
    // and the message names it.
    const bool whole = outcome.ok() || outcome.restore_failed_step == nullptr;
    if (copied && whole) steps_.remove_copy();
    if (!outcome.ok()) {
      std::string message = "cannot write " + path_ + ": " + describe_in_place(outcome);
      if (copied && !whole) message += "; the old forecast is kept in " + steps_.copy_path();
      throw std::runtime_error(message);
    }
    // Reported last, so that a failed write is not hidden behind a failed close.
    if (close_error != 0) fail({"closing", close_error, steps_.kind(close_error)});
    return notes_;
  }

  ReplaceSteps& steps_;
  const std::string& path_;
  std::string_view contents_;
  WriteFacts facts_;
  std::vector<std::string> notes_;
};

}  // namespace

std::vector<std::string> replace_by_steps(ReplaceSteps& steps, const std::string& path,
                                          std::string_view contents) {
  return Sequence(steps, path, contents).run();
}

// Reads until 0, so a short read does not end the file: 70000 bytes may come as 65536, 4464 and 0.
// An empty file gives an empty string, while a failed read gives nothing and drops what was
// already read.
std::optional<std::string> read_whole(
    const std::function<std::int64_t(char* buffer, std::size_t size)>& read) {
  std::string contents;
  char buffer[65536];
  for (std::int64_t n; (n = read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) return std::nullopt;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

// Windows marks read-only as a file property, POSIX through permission bits, so each needs its own
// advice.
std::string read_only_hint(System system, std::string_view file_name) {
  return system == System::windows ? hints::clear_read_only_in_properties(file_name)
                                   : hints::make_writable_with_chmod(file_name);
}

std::string held_file_hint(std::string_view file_name) {
  return hints::close_the_program_holding(file_name);
}

}  // namespace tianqi::platform
