// The replace sequence against a folder in memory whose steps fail where
// each row says: what ends up in the file, beside it, and on the screen.

#include "platform/shared/replace_sequence.h"

#include <gtest/gtest.h>

#include <map>

#include "hint.h"
#include "platform/shared/temporary_name.h"

namespace tianqi::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Error codes of the folder in memory, one per kind.
constexpr SystemError kHeld = 101, kRefused = 102, kBusy = 103, kUnsupported = 104, kIo = 105,
                      kReadOnly = 106;

// The old file's bytes, with writes that fail by their number. Reserving, setting the length and
// flushing succeed here, so write_at is the one source of faults.
class MemoryFile : public InPlaceFile {
 public:
  std::string bytes;
  SystemError fail_write = 0;
  // Counts over the object's whole life: the writes that put the old bytes back go on from the
  // number the new contents reached.
  int writes = 0;
  int fail_write_on = 0;  // the write call that fails, from 1; 0: none
  bool later_writes_fail = false;
  unsigned long reserve(std::uint64_t) override { return 0; }
  unsigned long write_at(std::uint64_t offset, std::string_view data,
                         std::uint64_t& written) override {
    ++writes;
    // With fail_write_on = 1, write 1 fails and write 2 succeeds; with later_writes_fail as well,
    // write 2 and those after it fail too.
    const bool fails = fail_write_on != 0 &&
                       (writes == fail_write_on || (later_writes_fail && writes > fail_write_on));
    if (fails) {
      // Half of it lands, then the failure.
      data = data.substr(0, data.size() / 2);
    }
    // Grown with zero bytes first, since replace throws where the offset lies past the end.
    // Nothing is cut: a shorter text over a longer one leaves the old tail until set_length.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
    bytes.replace(offset, data.size(), data);
    // Told on failure too, counting only the half that landed: kNew is 19 bytes in UTF-8, so a
    // failing write of all of it reports 9.
    written = data.size();
    return fails ? fail_write : 0;
  }
  unsigned long set_length(std::uint64_t size) override {
    bytes.resize(size, '\0');
    return 0;
  }
  unsigned long flush() override { return 0; }
};

// A folder holding at most the file, its copy and one temporary file.
class MemorySteps : public ReplaceSteps {
 public:
  // The folder as it starts.
  bool exists = true;
  bool regular = true;
  // Above 1, a rename would give this name a new file and leave the other names on the old one, so
  // the rows with a second link expect a write in place.
  std::uint64_t links = 1;
  bool directory = false;
  MemoryFile file;
  std::optional<std::string> copy;
  bool copy_own = true;
  // Faults: how long a holder keeps the lock or the file, and single failures.
  milliseconds lock_held_for{0}, open_held_for{0}, rename_held_for{0};
  SystemError folder_lock_error = 0;  // a lasting answer of the folder's lock
  // Unlike the holds above, these do not pass with time: a step whose code is not 0 gives the same
  // answer however long the run waits.
  SystemError open_error = 0, temporary_error = 0, owner_error = 0, rename_error = 0,
              copy_error = 0;
  // What happened.
  milliseconds paused{0};
  // Holds locks taken and ways of writing begun, in order. A step that fails adds nothing, so a
  // failed rename shows as a missing "rename".
  std::vector<std::string> events;
  std::optional<std::string> copy_when_writing;  // the copy as the file's bytes changed
  bool locked = false;

  System system() const override { return System::posix; }
  std::string describe(SystemError error) const override {
    return "error " + std::to_string(error);
  }
  ErrorKind kind(SystemError error) const override {
    static const std::map<SystemError, ErrorKind> kinds = {
        {kHeld, ErrorKind::held},          {kRefused, ErrorKind::refused},
        {kBusy, ErrorKind::busy},          {kUnsupported, ErrorKind::unsupported},
        {kReadOnly, ErrorKind::read_only},
    };
    // kIo has no entry on purpose: it stands for the failures with no special treatment and comes
    // out as ErrorKind::other.
    const auto found = kinds.find(error);
    return found == kinds.end() ? ErrorKind::other : found->second;
  }
  // No time really passes. The sum of the pauses is the only clock here, and try_lock, open_old
  // and rename_over compare their holds with it, so a hold of 30 s is tested at once and to the
  // millisecond.
  void pause(milliseconds length) override { paused += length; }

  SystemError try_lock(LockTarget target) override {
    // Concerns the folder's lock alone; the file's lock can still be had after this answer.
    if (target == LockTarget::folder && folder_lock_error != 0) return folder_lock_error;
    // The hold ends once the pauses add up to its length: at 3 s, a try after 2999 ms is refused
    // and one after 3000 ms gets the lock.
    if (paused < lock_held_for) return kHeld;
    locked = true;
    events.push_back(target == LockTarget::folder ? "lock folder" : "lock file");
    return 0;
  }
  FoundFile look() override {
    FoundFile found{.exists = exists || directory};
    // A directory exists but cannot be written as a file, so the refusal comes from the look,
    // before anything is opened.
    if (directory) found.refusal = StepFailure{"opening", kIo};
    return found;
  }
  std::optional<StepFailure> open_old(WriteFacts& facts) override {
    // The hold is tested before the lasting error, and the facts are filled in only once the file
    // opens.
    if (paused < open_held_for) return StepFailure{"opening", kHeld, ErrorKind::held};
    if (open_error != 0) return StepFailure{"opening", open_error, kind(open_error)};
    facts.regular = regular;
    facts.links = links;
    return std::nullopt;
  }
  SystemError close_old() override { return 0; }
  std::optional<std::string> read_old() override { return file.bytes; }
  InPlaceFile& old_file() override {
    // Taken before the caller can write a byte, so it shows whether the copy was there in time. A
    // later call overwrites it.
    copy_when_writing = copy;
    // Recorded when the file is handed out, not when bytes land: an attempt whose first write
    // fails still counts, and putting back within the same attempt adds no second event.
    events.push_back("write in place");
    return file;
  }
  std::optional<StepFailure> write_stream(std::string_view contents) override {
    file.bytes = contents;
    events.push_back("write stream");
    return std::nullopt;
  }
  void hold_ending_signals(bool) override {}
  std::string copy_path() const override { return copy_name("天气.txt"); }
  FoundCopy find_copy() override {
    // The bytes are given even for a copy that is not the user's own; it is up to the caller to
    // look at own before using them.
    return {.exists = copy.has_value(), .own = copy_own, .bytes = copy};
  }
  SystemError write_copy(std::string_view bytes) override {
    // A copy already there is never overwritten: the step fails with kIo, so a stale one has to be
    // removed first.
    if (copy_error != 0 || copy) return copy_error != 0 ? copy_error : kIo;
    copy = bytes;
    return 0;
  }
  SystemError remove_copy() override {
    copy.reset();
    return 0;
  }
  void remove_leftovers() override {}
  SystemError create_temporary() override {
    if (temporary_error != 0) return temporary_error;
    // An empty string is a temporary file with nothing in it yet; nullopt is no temporary file.
    // The test's last check relies on the difference.
    temporary = "";
    return 0;
  }
  SystemError keep_owner() override { return owner_error; }
  std::optional<StepFailure> fill_temporary(std::string_view contents) override {
    temporary = contents;
    return std::nullopt;
  }
  SystemError rename_over() override {
    if (paused < rename_held_for) return kHeld;
    if (rename_error != 0) return rename_error;
    // Needs a temporary file: create_temporary and fill_temporary must have come first, as reading
    // an empty optional is undefined. The name moves with the bytes, so none is left behind.
    file.bytes = *temporary;
    temporary.reset();
    exists = true;
    events.push_back("rename");
    return 0;
  }
  void discard_temporary() override { temporary.reset(); }

  std::optional<std::string> temporary;
};

// The pauses never add up to this. It may only be compared: adding to it or doubling it would
// overflow.
constexpr milliseconds kForGood = milliseconds::max();

const std::string kOld = "[天气预报]\nold line one\nold line two\n";
const std::string kNew = "[天气预报]\nnew\n";
// Marks a row whose final bytes are not compared, since two failed writes leave a mixture that no
// rule fixes.
const std::string kUnknown = "(not looked at)";
// Equal to neither kOld nor kNew, so a row starting from it shows whether the file was repaired or
// overwritten.
const std::string kMixed = "[天气预报]\nnew\nne line one\nold line two\n";

struct Case {
  const char* name;
  // Runs after the file was given kOld, so a row may put other bytes there. A plain function
  // pointer takes only lambdas that capture nothing.
  void (*arrange)(MemorySteps& steps);
  // What follows: the file's bytes, how it was written, the copy left, and
  // the failure's message and hint or the note the run shows.
  std::string file;
  std::vector<std::string> events;
  std::optional<std::string> copy = std::nullopt;
  std::string message = "";  // no failure
  std::string hint = "";
  std::vector<std::string> notes = {};
};

std::string cannot(const std::string& rest) { return "cannot write 天气.txt: " + rest; }

TEST(ReplaceSequenceTest, EachFaultEndsWithAWholeForecast) {
  const std::vector<std::string> renamed = {"lock folder", "rename"};
  const std::vector<std::string> in_place = {"lock folder", "write in place"};
  const Case cases[] = {
      {.name = "new_file",
       .arrange = [](MemorySteps& s) { s.exists = false; },
       .file = kNew,
       .events = renamed},
      {.name = "plain_old_file", .arrange = [](MemorySteps&) {}, .file = kNew, .events = renamed},
      {.name = "second_link",
       .arrange = [](MemorySteps& s) { s.links = 2; },
       .file = kNew,
       .events = in_place},
      {.name = "fifo",
       .arrange = [](MemorySteps& s) { s.regular = false; },
       .file = kNew,
       .events = {"lock folder", "write stream"}},
      {.name = "owner_cannot_be_kept",
       .arrange = [](MemorySteps& s) { s.owner_error = kRefused; },
       .file = kNew,
       .events = in_place},
      {.name = "owner_fails_otherwise",
       .arrange = [](MemorySteps& s) { s.owner_error = kIo; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("keeping its owner and group: error 105")},
      {.name = "folder_refuses_new_file",
       .arrange = [](MemorySteps& s) { s.temporary_error = kRefused; },
       .file = kNew,
       .events = in_place},
      {.name = "folder_refuses_and_no_file",
       .arrange =
           [](MemorySteps& s) {
             // The same refusal as in the row above, but with no old file there is nothing to
             // write in place, so the run has to fail.
             s.exists = false;
             s.temporary_error = kRefused;
           },
       .file = "",
       .events = {"lock folder"},
       .message = cannot("creating a temporary file: error 102")},
      {.name = "mount_point",
       .arrange = [](MemorySteps& s) { s.rename_error = kBusy; },
       .file = kNew,
       .events = in_place},
      {.name = "rename_fails",
       .arrange = [](MemorySteps& s) { s.rename_error = kIo; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("replacing the old file: error 105")},
      {.name = "directory",
       .arrange = [](MemorySteps& s) { s.directory = true; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("opening: error 105")},
      // One writer at a time: the folder's lock, else the file's, else none.
      {.name = "lock_held_for_moments",
       .arrange = [](MemorySteps& s) { s.lock_held_for = seconds(3); },
       .file = kNew,
       .events = renamed},
      {.name = "lock_held_for_good",
       .arrange = [](MemorySteps& s) { s.lock_held_for = kForGood; },
       .file = kOld,
       .events = {},
       .message = cannot("another tianqi is still writing it after 30 s; the old file is kept")},
      {.name = "folder_cannot_be_locked",
       .arrange =
           [](MemorySteps& s) {
             // A folder that refuses its lock leaves the file's own lock, which is taken instead.
             // The refused temporary file then rules out a rename.
             s.folder_lock_error = kRefused;
             s.temporary_error = kRefused;
           },
       .file = kNew,
       .events = {"lock file", "write in place"}},
      {.name = "no_locks_here",
       .arrange =
           [](MemorySteps& s) {
             // Unlike kRefused, this answer ends the search for a lock: try_lock would grant the
             // file's, and the events expect none. Without a lock, a copy may belong to a run
             // still at work, so it is neither put back nor removed, and one write in place is
             // expected where stopped_run_left_a_copy has two.
             s.folder_lock_error = kUnsupported;
             s.links = 2;
             s.file.bytes = kMixed;
             s.copy = kOld;  // maybe a run going on now: left alone
           },
       .file = kNew,
       .events = {"write in place"},
       .copy = kOld},
      // A held file, and a read-only one: the user is told what to do.
      {.name = "file_held_for_moments",
       .arrange = [](MemorySteps& s) { s.open_held_for = seconds(3); },
       .file = kNew,
       .events = renamed},
      {.name = "file_held_for_good",
       .arrange = [](MemorySteps& s) { s.open_held_for = kForGood; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("replacing the old file: it is in use by another program: error 101"),
       .hint = held_file_hint("天气.txt")},
      {.name = "rename_held_for_good",
       .arrange = [](MemorySteps& s) { s.rename_held_for = kForGood; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("replacing the old file: it is in use by another program: error 101"),
       .hint = held_file_hint("天气.txt")},
      {.name = "read_only",
       .arrange = [](MemorySteps& s) { s.open_error = kReadOnly; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("opening: error 106"),
       .hint = read_only_hint(System::posix, "天气.txt")},
      // The copy of the old bytes.
      {.name = "copy_cannot_be_made",
       .arrange =
           [](MemorySteps& s) {
             // Losing the safety copy does not stop the forecast: the new bytes are still written,
             // with no message or note.
             s.links = 2;
             s.copy_error = kIo;
           },
       .file = kNew,
       .events = in_place},
      {.name = "in_place_write_fails",
       .arrange =
           [](MemorySteps& s) {
             // Write 1 lands half of its bytes and fails. Putting back starts at write 2, which
             // succeeds, so the file ends as kOld and the copy is gone, but the failure is still
             // reported.
             s.links = 2;
             s.file.fail_write = kIo;
             s.file.fail_write_on = 1;
           },
       .file = kOld,
       .events = in_place,
       .message = cannot("writing: error 105")},
      {.name = "put_back_fails_copy_stays",
       .arrange =
           [](MemorySteps& s) {
             // Here the copy is the only whole forecast left, so it must stay and the message must
             // say where it is.
             s.links = 2;
             s.file.fail_write = kIo;
             s.file.fail_write_on = 1;
             s.file.later_writes_fail = true;  // putting the old bytes back fails too
           },
       .file = kUnknown,
       .events = in_place,
       .copy = kOld,
       .message =
           cannot("writing: error 105; the old contents could not be put back: writing: error 105; "
                  "the old forecast is kept in .tianqi-天气.txt.old")},
      {.name = "stopped_run_left_a_copy",
       .arrange =
           [](MemorySteps& s) {
             // Under the lock no other run can be writing, so a copy still there means a stopped
             // one. The first write in place puts kOld back, the second writes kNew, and the copy
             // is gone at the end.
             s.links = 2;
             s.file.bytes = kMixed;
             s.copy = kOld;
           },
       .file = kNew,
       .events = {"lock folder", "write in place", "write in place"},
       .notes = {"天气.txt: a run that was stopped while writing it had left it half written; "
                 "the old forecast was put back from .tianqi-天气.txt.old"}},
      {.name = "copy_of_another_user",
       .arrange =
           [](MemorySteps& s) {
             // The file must not be filled from words another user wrote, nor may their copy be
             // replaced or deleted; the write goes ahead without one.
             s.links = 2;
             s.copy = "someone else's words\n";
             s.copy_own = false;
           },
       .file = kNew,
       .events = in_place,
       .copy = "someone else's words\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySteps steps;
    steps.file.bytes = kOld;
    c.arrange(steps);
    std::string message, hint;
    std::vector<std::string> notes;
    try {
      notes = replace_by_steps(steps, "天气.txt", kNew);
    } catch (const FixableError& error) {
      message = error.what();
      // Only this type carries a hint. If the plain error came instead, hint would stay empty and
      // a row that expects one would fail.
      hint = error.hint();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(hint, c.hint);
    EXPECT_EQ(notes, c.notes);
    if (c.file != kUnknown) {
      // MemoryFile keeps kOld even where the row says there is no file, so a missing file is
      // compared as empty.
      EXPECT_EQ(steps.exists ? steps.file.bytes : "", c.file);
    }
    EXPECT_EQ(steps.events, c.events);
    EXPECT_EQ(steps.copy, c.copy);
    EXPECT_FALSE(steps.temporary) << "a temporary file is left";
    // Whatever the hold, the run waits within its bound.
    EXPECT_LE(steps.paused, seconds(35));
  }
}

// While the file's bytes change, their old version is in the copy.
TEST(ReplaceSequenceTest, TheOldBytesAreCopiedBeforeTheFileIsWritenInPlace) {
  MemorySteps steps;
  steps.file.bytes = kOld;
  steps.links = 3;
  replace_by_steps(steps, "天气.txt", kNew);
  // The copy existed while the bytes changed and is gone afterwards: left behind, it would make
  // the next run take this one for stopped.
  EXPECT_EQ(steps.copy_when_writing, kOld);
  EXPECT_EQ(steps.copy, std::nullopt);
  EXPECT_EQ(steps.file.bytes, kNew);
}

// A hold of 3 s is waited out; one that does not end is given up within
// seconds for a file another program holds, and after half a minute for
// another run's lock, with the old file kept.
TEST(ReplaceSequenceTest, AHoldIsWaitedOutWithinItsBound) {
  struct Hold {
    const char* name;
    // A pointer to the member, so that one loop can set each of the three holds in turn.
    milliseconds MemorySteps::*held_for;
    seconds given_up_after;
  };
  const Hold holds[] = {
      {"file", &MemorySteps::open_held_for, seconds(5)},
      {"rename", &MemorySteps::rename_held_for, seconds(5)},
      {"lock", &MemorySteps::lock_held_for, seconds(30)},
  };
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.name);
    // The longest, 4900 ms, stays just under the 5 s limit of the file and the rename, so each of
    // these has to succeed.
    for (const milliseconds held_for : {milliseconds(1), milliseconds(3000), milliseconds(4900)}) {
      MemorySteps steps;
      steps.file.bytes = kOld;
      steps.*h.held_for = held_for;
      EXPECT_NO_THROW(replace_by_steps(steps, "天气.txt", kNew)) << held_for.count();
      EXPECT_EQ(steps.file.bytes, kNew);
      // Soon after the holder lets go: the pauses grow, but not past a second.
      EXPECT_GE(steps.paused, held_for);
      // For a hold of 1 ms the run may pause 1 to 1001 ms, for one of 3000 ms between 3000 and
      // 7000 ms.
      EXPECT_LE(steps.paused, held_for * 2 + milliseconds(1000));
    }
    MemorySteps steps;
    steps.file.bytes = kOld;
    steps.*h.held_for = kForGood;
    EXPECT_THROW(replace_by_steps(steps, "天气.txt", kNew), std::runtime_error);
    // Exact, not a bound: the growing pauses have to add up to the limit itself, so the last one
    // is fitted to the time left.
    EXPECT_EQ(steps.paused, h.given_up_after);
    EXPECT_EQ(steps.file.bytes, kOld);
  }
}

// A file read in pieces comes back whole; a failure part-way gives nothing,
// never the part read so far.
TEST(ReplaceSequenceTest, AFileIsReadWholeOrNotAtAll) {
  struct Case {
    const char* name;
    // The positive counts must not add up to more than the six bytes of the source. A 0 is the end
    // of the file.
    std::vector<std::int64_t> reads;  // what each read call returns; -1 a failure
    std::optional<std::string> contents;
  };
  const Case cases[] = {
      {"empty", {0}, ""},
      {"one_piece", {3, 0}, "abc"},
      {"pieces", {3, 2, 1, 0}, "abcdef"},
      {"failure_part_way", {3, -1}, std::nullopt},
      {"failure_at_once", {-1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t call = 0;
    std::string source = "abcdef";
    const auto contents = read_whole([&](char* buffer, std::size_t size) -> std::int64_t {
      // at() throws if read_whole asks again after the end or a failure, so a read too many fails
      // the test.
      const std::int64_t n = c.reads.at(call++);
      if (n > 0) {
        EXPECT_LE(static_cast<std::size_t>(n), size);
        source.copy(buffer, static_cast<std::size_t>(n));
        // What was handed out is dropped, so the next read goes on behind it: 3, 2 and 1 give
        // "abc", "de" and "f".
        source.erase(0, static_cast<std::size_t>(n));
      }
      return n;
    });
    // An empty file gives an empty string and a failure gives nullopt; the two must not be
    // confused.
    EXPECT_EQ(contents, c.contents);
    // Catches stopping too early: after a short read of 3 bytes the end is known only from the 0
    // that follows.
    EXPECT_EQ(call, c.reads.size());
  }
}

}  // namespace
}  // namespace tianqi::platform
