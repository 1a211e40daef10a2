// The replace sequence against a folder in memory whose steps fail where
// each row says: what ends up in the file, beside it, and on the screen.

#include "file_replace/replace_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "file_replace/journal.h"
#include "file_replace/temporary_name.h"
#include "hints.h"

namespace tianqi::file_replace {
namespace {

using platform::CopyFacts;
using platform::FileIdentity;
using platform::FoundCopy;
using platform::FoundFile;
using platform::InPlaceFile;
using platform::LockTarget;
using platform::WriteFacts;
using platform::WriterRules;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Error codes of the folder in memory, one per kind.
constexpr SystemError kHeld = 101, kRefused = 102, kBusy = 103, kUnsupported = 104, kIo = 105,
                      kExists = 106;

// A file whose bytes change under write_at and set_length. MemorySteps hands it out as the old
// file, and the rows plant failures by the number of the write call: 1 carries the new contents, 2
// the old ones put back.
class MemoryFile : public InPlaceFile {
 public:
  std::string bytes;
  SystemError fail_write = 0;
  int writes = 0;
  int fail_write_on = 0;  // the write call that fails, from 1; 0: none
  bool later_writes_fail = false;
  std::int64_t modified = 0;  // moves on with every change
  unsigned long reserve(std::uint64_t) override { return 0; }
  unsigned long write_at(std::uint64_t offset, std::string_view data,
                         std::uint64_t& written) override {
    ++writes;
    // kNew has 19 bytes, so a failing write of it lands 9 and reports them in `written` along with
    // the error.
    const bool fails = fail_write_on != 0 &&
                       (writes == fail_write_on || (later_writes_fail && writes > fail_write_on));
    if (fails) {
      // Half of it lands, then the failure.
      data = data.substr(0, data.size() / 2);
    }
    // string::replace throws when the offset lies past the end, so the file is first grown, with
    // zero bytes, to where the write stops.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
    bytes.replace(offset, data.size(), data);
    written = data.size();
    ++modified;
    return fails ? fail_write : 0;
  }
  unsigned long set_length(std::uint64_t size) override {
    bytes.resize(size, '\0');
    ++modified;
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
  // More than one hard link sends the run to writing in place: a rename would put a new file under
  // this name and leave the other names on the old bytes.
  std::uint64_t links = 1;
  bool directory = false;
  bool read_only = false;
  MemoryFile file;
  // Together with device 1 it is how the journal recognises the file. rename_over raises it, and a
  // row may set another number to stand for a file deleted and made anew.
  std::uint64_t index = 1;          // the file's, as the system numbers it
  std::optional<std::string> copy;  // the copy's bytes
  CopyFacts copy_facts{
      .regular = true, .link = false, .owned_by_user = true, .links = 1, .same_file = true};
  // Faults: how long a holder keeps the lock or the file, and single failures.
  milliseconds lock_held_for{0}, open_held_for{0}, rename_held_for{0};
  SystemError folder_lock_error = 0;  // a lasting answer of the folder's lock
  // Each makes its step fail for as long as the run lasts; 0 lets it through. write_error serves
  // write_stream and write_temporary alike, while writing in place fails through MemoryFile
  // instead.
  SystemError open_error = 0, temporary_error = 0, owner_error = 0, rename_error = 0,
              copy_error = 0, copy_remove_error = 0, copy_mark_error = 0, attributes_error = 0,
              permissions_error = 0, write_error = 0, discard_error = 0;
  int names_taken = 0;    // how many temporary names are taken already
  int discards_held = 0;  // how many attempts to remove the temporary file are held
  // What happened.
  milliseconds paused{0};
  // Holds the locks taken, each request for the file to write in place, and the finished stream
  // writes and renames. Being noted at the request, a write in place that then fails is still
  // listed.
  std::vector<std::string> events;
  std::optional<std::string> copy_when_writing;  // the copy as the file's bytes changed
  bool locked = false;
  std::vector<std::string> temporary_names;  // each name tried
  std::vector<std::string> kept;             // what the temporary file was given, in order
  std::string copy_file_name;

  System system() const override { return System::posix; }
  std::string describe(SystemError error) const override {
    return "error " + std::to_string(error);
  }
  // kIo is not in the table and so comes out as other. The sequence acts on the kind: kRefused
  // from keep_owner leads to writing in place, while kIo from the same step ends the run.
  ErrorKind kind(SystemError error) const override {
    static const std::map<SystemError, ErrorKind> kinds = {
        {kHeld, ErrorKind::held},     {kRefused, ErrorKind::refused},
        {kBusy, ErrorKind::busy},     {kUnsupported, ErrorKind::unsupported},
        {kExists, ErrorKind::exists},
    };
    const auto found = kinds.find(error);
    return found == kinds.end() ? ErrorKind::other : found->second;
  }
  // No real time passes. Holds are compared with this sum, so a hold of 3 s ends once the run has
  // asked for 3 s of pauses, and the whole wait can be checked at the end.
  void pause(milliseconds length) override { paused += length; }

  std::optional<StepFailure> begin(const WriterRules& rules) override {
    copy_file_name = rules.copy_name("天气.txt");
    return std::nullopt;
  }
  // The lasting answer comes before the hold, so a folder that cannot be locked says so at once. A
  // lock is noted when it is taken; a hold that does not end leaves no event.
  SystemError try_lock(LockTarget target) override {
    if (target == LockTarget::folder && folder_lock_error != 0) return folder_lock_error;
    if (paused < lock_held_for) return kHeld;
    locked = true;
    events.push_back(target == LockTarget::folder ? "lock folder" : "lock file");
    return 0;
  }
  FoundFile look() override {
    return {.exists = exists || directory, .directory = directory, .read_only = read_only};
  }
  SystemError open_old(WriteFacts& facts) override {
    if (paused < open_held_for) return kHeld;
    if (open_error != 0) return open_error;
    facts.regular = regular;
    facts.links = links;
    return 0;
  }
  SystemError close_old() override { return 0; }
  // Read from the live file, so the size and time follow each write and the index each rename.
  std::optional<FileIdentity> old_identity() override {
    return FileIdentity{
        .device = 1, .index = index, .size = file.bytes.size(), .modified = file.modified};
  }
  std::optional<std::string> read_old(std::uint64_t limit) override {
    if (file.bytes.size() > limit) return std::nullopt;
    return file.bytes;
  }
  // Also takes the copy as it stands at this moment, before the caller can change a byte, which is
  // what lets a test see that the old contents were saved first. Putting back a stopped run's
  // bytes asks for the file as well, so a run that does both notes the event twice.
  InPlaceFile& old_file() override {
    copy_when_writing = copy;
    events.push_back("write in place");
    return file;
  }
  SystemError write_stream(std::string_view contents) override {
    if (write_error != 0) return write_error;
    file.bytes = contents;
    events.push_back("write stream");
    return 0;
  }
  void hold_ending_signals(bool) override {}
  std::string copy_path() const override { return copy_file_name; }
  FoundCopy find_copy() override {
    return {.exists = copy.has_value(), .facts = copy_facts, .size = copy ? copy->size() : 0};
  }
  std::optional<std::string> read_copy(std::uint64_t offset, std::size_t length) override {
    // A range that runs past the end gives nothing rather than fewer bytes, so a journal cut short
    // cannot pass for a whole read.
    if (!copy || offset + length > copy->size()) return std::nullopt;
    return copy->substr(offset, length);
  }
  void close_copy() override {}
  SystemError write_copy(std::string_view bytes) override {
    // A second copy is refused while one is there: a leftover has to be removed before the run can
    // save the old bytes under the same name.
    if (copy_error != 0 || copy) return copy_error != 0 ? copy_error : kIo;
    copy = bytes;
    return 0;
  }
  SystemError remove_copy() override {
    if (copy_remove_error != 0) return copy_remove_error;
    copy.reset();
    return 0;
  }
  // Writes over the first bytes and keeps the length, so the journal stays whole apart from its
  // mark. There must be a copy when this is called.
  SystemError mark_copy_spent(std::string_view mark) override {
    if (copy_mark_error != 0) return copy_mark_error;
    copy->replace(0, mark.size(), mark);
    return 0;
  }
  void remove_leftovers() override {}
  SystemError create_temporary(const std::string& name) override {
    temporary_names.push_back(name);
    if (temporary_error != 0) return temporary_error;
    // The list already holds the present name: with names_taken at 2 the first two calls find
    // their name taken and the third, at size 3, succeeds.
    if (static_cast<int>(temporary_names.size()) <= names_taken) return kExists;
    temporary = "";
    return 0;
  }
  SystemError keep_owner() override { return owner_error; }
  // Extended attributes: none to copy, or a list that cannot be read.
  class NoAttributes : public platform::AttributeAccess {
   public:
    explicit NoAttributes(SystemError error) : error_(error) {}
    SystemError list(std::vector<std::string>&) override { return error_; }
    SystemError read(const std::string&, std::string&) override { return 0; }
    SystemError write(const std::string&, const std::string&) override { return 0; }
    // Counts a failed listing as other, so attribute copying cannot pass it over as unsupported
    // and the run ends with the error.
    Kind kind(SystemError) const override { return Kind::other; }

   private:
    SystemError error_;
  };
  platform::AttributeAccess* extended_attributes() override {
    kept.push_back("extended attributes");
    attributes.emplace(attributes_error);
    return &*attributes;
  }
  SystemError keep_permissions() override {
    kept.push_back("permissions");
    return permissions_error;
  }
  SystemError keep_attributes() override {
    kept.push_back("attributes");
    return 0;
  }
  SystemError write_temporary(std::string_view contents) override {
    kept.push_back("bytes");
    if (write_error != 0) return write_error;
    *temporary = contents;
    return 0;
  }
  SystemError flush_temporary() override { return 0; }
  SystemError close_temporary() override { return 0; }
  SystemError rename_over() override {
    if (paused < rename_held_for) return kHeld;
    if (rename_error != 0) return rename_error;
    file.bytes = *temporary;
    // The temporary file is gone by being renamed, which the check for a leftover at the end of
    // each row relies on.
    temporary.reset();
    exists = true;
    ++index;  // a new file in the old one's place
    ++file.modified;
    events.push_back("rename");
    return 0;
  }
  SystemError discard_temporary() override {
    // The comma expression counts one held attempt down and answers kHeld: with 3 planted, the
    // fourth attempt gets through.
    if (discards_held > 0) return --discards_held, kHeld;
    if (discard_error != 0) return discard_error;
    temporary.reset();
    return 0;
  }

  std::optional<std::string> temporary;
  std::optional<NoAttributes> attributes;
};

// No sum of pauses reaches it, so the hold does not end. It is good for comparing alone: doubling
// it, as the bound for short holds does, would overflow.
constexpr milliseconds kForGood = milliseconds::max();

const std::string kOld = "[天气预报]\nold line one\nold line two\n";
// 19 bytes against kOld's 41. Being shorter, it leaves a tail of the old text until the file is
// cut, so kMixed is kNew followed by the last 22 bytes of kOld.
const std::string kNew = "[天气预报]\nnew\n";
// As a row's file, it turns off the comparison of the file's bytes.
const std::string kUnknown = "(not looked at)";
// A run that was stopped while it wrote kNew over kOld in place left this,
// and its journal.
const std::string kMixed = kNew + kOld.substr(kNew.size());
// The very bytes the run has to save: the identity is what a fresh MemorySteps holding kOld
// reports, with device 1, index 1, 41 bytes and time 0. It is built from kOld and kNew and has to
// be defined after them.
const std::string kJournal =
    journal_bytes({.device = 1, .index = 1, .size = kOld.size(), .modified = 0}, kOld, kNew);
const std::string kStale = "STALE\n";  // a copy this program did not make
const std::string kUsersText = "[天气预报]\nmy own words\n";

std::string spent(std::string journal) {
  return journal.replace(0, spent_journal_mark().size(), spent_journal_mark());
}

// Rows name their fields, which C++ requires in the order of declaration; those left out mean no
// copy left, no failure and no notes.
struct Case {
  const char* name;
  void (*arrange)(MemorySteps& steps);
  // What follows: the file's bytes, how it was written, the copy left, and
  // the failure's message and hint or the note the run shows.
  std::string file;
  std::vector<std::string> events;
  std::optional<std::string> copy = std::nullopt;
  std::string message = "";  // no failure
  std::string hint = "";
  std::vector<std::string> notes = {};  // each hint as its line
};

std::string cannot(const std::string& rest) { return "cannot write 天气.txt: " + rest; }

const std::string kCopy = ".tianqi-天气.txt.old";
const std::string kPutBack =
    "天气.txt: a run that was stopped while writing it had left it half written; the old forecast "
    "was put back from " +
    kCopy;

// For a copy that is not ours to touch, which stays in the folder as it was.
std::string not_used(const std::string& why) {
  return "天气.txt: " + kCopy + " was not used: " + why + "; it is left as it is";
}

// For a journal of this program that is damaged or does not fit the file any more; the reason
// passed in also says whether it was removed.
std::string not_put_back(const std::string& why) {
  return "天气.txt: " + kCopy + ", left by a run that was stopped, was not put back: " + why;
}

// Each row starts from a plain file with kOld, changes what it names and compares what is left
// behind. The rows split by how the file is replaced: by a rename where possible, in place where a
// rename would lose something or is refused, and as a stream where the file is not regular.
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
             // Writing in place needs a file to write over. Without one, the same refusal that the
             // row above survives ends the run.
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
       .message = cannot("opening for writing: it is a directory"),
       .hint = hints::move_the_folder_away("天气.txt")},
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
             s.folder_lock_error = kRefused;
             s.temporary_error = kRefused;
           },
       .file = kNew,
       .events = {"lock file", "write in place"}},
      {.name = "no_locks_here",
       .arrange =
           [](MemorySteps& s) {
             // An unsupported folder lock is taken to mean no locks at all: the file's lock, which
             // would succeed here, is not tried and no lock event appears. Unable to tell a live
             // run from a stopped one, the run neither restores nor reports the copy.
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
       .arrange = [](MemorySteps& s) { s.read_only = true; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("opening for writing: the file is read-only"),
       .hint = read_only_hint(System::posix, "天气.txt")},
      {.name = "open_refused",
       .arrange = [](MemorySteps& s) { s.open_error = kRefused; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("opening for writing: error 102")},
      // What the temporary file keeps of the old one, each a step of its own.
      {.name = "extended_attributes_fail",
       .arrange = [](MemorySteps& s) { s.attributes_error = kIo; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("keeping its access control list and extended attributes: error 105")},
      {.name = "permissions_fail",
       .arrange = [](MemorySteps& s) { s.permissions_error = kIo; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("keeping its permissions: error 105")},
      {.name = "temporary_write_fails",
       .arrange = [](MemorySteps& s) { s.write_error = kIo; },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("writing: error 105")},
      {.name = "stream_write_fails",
       .arrange =
           [](MemorySteps& s) {
             s.regular = false;
             s.write_error = kIo;
           },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("writing: error 105")},
      // A scanner that holds the new file for moments: it is still removed.
      {.name = "temporary_held_when_discarded",
       .arrange =
           [](MemorySteps& s) {
             // The message keeps the rename's error; the three held attempts to remove the
             // temporary file are not reported, and the fourth removes it.
             s.rename_error = kIo;
             s.discards_held = 3;
           },
       .file = kOld,
       .events = {"lock folder"},
       .message = cannot("replacing the old file: error 105")},
      // The copy of the old bytes.
      {.name = "copy_cannot_be_made",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             s.copy_error = kIo;
           },
       .file = kNew,
       .events = in_place},
      {.name = "in_place_write_fails",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             s.file.fail_write = kIo;
             // Call 1 lands 9 of 19 bytes and fails; call 2 writes kOld back, so the file is whole
             // again and its copy goes. One event covers both, as the writer keeps the file it was
             // handed.
             s.file.fail_write_on = 1;
           },
       .file = kOld,
       .events = in_place,
       .message = cannot("writing: error 105")},
      {.name = "put_back_fails_copy_stays",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             s.file.fail_write = kIo;
             s.file.fail_write_on = 1;
             // The journal stays unspent, since it now holds the one whole copy of the old
             // forecast and a later run can put it back.
             s.file.later_writes_fail = true;  // putting the old bytes back fails too
           },
       .file = kUnknown,
       .events = in_place,
       .copy = kJournal,
       .message =
           cannot("writing: error 105; the old contents could not be put back: writing: error 105; "
                  "the old forecast is kept in .tianqi-天气.txt.old")},
      {.name = "copy_cannot_be_removed_after_writing",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             // A journal that cannot be removed is marked spent instead. Unmarked, the next run
             // could take the finished write for a stopped one, as a file written whole also
             // passes for an interrupted write, and put the old forecast back.
             s.copy_remove_error = kRefused;
           },
       .file = kNew,
       .events = in_place,
       .copy = spent(kJournal),
       .notes = {"天气.txt: " + kCopy +
                     ", the copy of its old bytes, could not be removed: error 102",
                 hint_line(hints::remove_the_copy(kCopy))}},
      // A copy a stopped run left: put back only where it is surely ours, of
      // this file as the stopped write left it.
      {.name = "stopped_run_left_a_copy",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             // kMixed has 41 bytes, within 19 to 41, with index and time as in kJournal, and every
             // byte fits one of the texts. So kOld is put back first, the first write event, and
             // then, the file having two links, kNew is written in place, the second.
             s.file.bytes = kMixed;
             s.copy = kJournal;
           },
       .file = kNew,
       .events = {"lock folder", "write in place", "write in place"},
       .notes = {kPutBack}},
      // Nothing changed yet: the copy goes without a word.
      {.name = "stopped_before_the_first_byte",
       .arrange = [](MemorySteps& s) { s.copy = kJournal; },
       .file = kNew,
       .events = renamed},
      {.name = "put_back_copy_cannot_be_removed",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             s.file.bytes = kMixed;
             s.copy = kJournal;
             // The spent copy still takes up the name, and write_copy refuses a second one, so the
             // write that follows goes ahead without a copy of its own: the copy at the end is
             // still this one.
             s.copy_remove_error = kRefused;
           },
       .file = kNew,
       .events = {"lock folder", "write in place", "write in place"},
       .copy = spent(kJournal),
       .notes = {kPutBack + "; it could not be removed: error 102",
                 hint_line(hints::remove_the_copy(kCopy))}},
      {.name = "copy_not_made_here",
       .arrange = [](MemorySteps& s) { s.copy = kStale; },
       .file = kNew,
       .events = renamed,
       .copy = kStale,
       .notes = {not_used("it holds no copy this program made"),
                 hint_line(hints::copy_not_made_here(kCopy))}},
      // Said before the failure that follows, and never put back over the user's text.
      {.name = "copy_not_made_here_then_write_fails",
       .arrange =
           [](MemorySteps& s) {
             s.file.bytes = kUsersText;
             s.copy = kStale;
             // The failing rename leaves the file as the run found it, which shows that the user's
             // text was not overwritten by the copy.
             s.rename_error = kIo;
           },
       .file = kUsersText,
       .events = {"lock folder"},
       .copy = kStale,
       .message = cannot("replacing the old file: error 105"),
       .notes = {not_used("it holds no copy this program made"),
                 hint_line(hints::copy_not_made_here(kCopy))}},
      {.name = "copy_of_another_user",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             s.copy = kJournal;
             // The bytes are a whole journal, yet the copy is left untouched and unmarked: whose
             // file it is weighs more than what it holds.
             s.copy_facts.owned_by_user = false;
           },
       .file = kNew,
       .events = in_place,
       .copy = kJournal,
       .notes = {not_used("it belongs to another user"),
                 hint_line(hints::copy_not_made_here(kCopy))}},
      {.name = "copy_is_a_link",
       .arrange =
           [](MemorySteps& s) {
             s.copy = kJournal;
             s.copy_facts.link = true;
           },
       .file = kNew,
       .events = renamed,
       .copy = kJournal,
       .notes = {not_used("it is a link"), hint_line(hints::copy_not_made_here(kCopy))}},
      {.name = "file_changed_since",
       .arrange =
           [](MemorySteps& s) {
             // 28 bytes, so the length lies between 19 and 41, and index and time match too; the
             // bytes give it away. At offset 15 stands m, where the new text has n and the old one
             // o.
             s.file.bytes = kUsersText;
             s.copy = kJournal;
             s.rename_error = kIo;
           },
       .file = kUsersText,
       .events = {"lock folder"},
       .message = cannot("replacing the old file: error 105"),
       .notes = {not_put_back("the file has changed since; it was removed"),
                 hint_line(hints::stale_copy_not_put_back("天气.txt"))}},
      {.name = "file_replaced_since",
       .arrange =
           [](MemorySteps& s) {
             s.index = 7;
             s.copy = kJournal;
           },
       .file = kNew,
       .events = renamed,
       .notes = {not_put_back("the file was replaced by another; it was removed"),
                 hint_line(hints::stale_copy_not_put_back("天气.txt"))}},
      {.name = "file_gone_since",
       .arrange =
           [](MemorySteps& s) {
             s.exists = false;
             s.copy = kJournal;
           },
       .file = kNew,
       .events = renamed,
       .notes = {not_put_back("the file is gone; it was removed"),
                 hint_line(hints::stale_copy_not_put_back("天气.txt"))}},
      {.name = "copy_damaged",
       .arrange =
           [](MemorySteps& s) {
             s.file.bytes = kMixed;
             s.copy = kJournal;
             // The last byte belongs to the new text, so the length is right and the checksum is
             // not: damaged, while the copy in the row below, 3 bytes short, is incomplete.
             s.copy->back() = 'X';
           },
       .file = kNew,
       .events = renamed,
       .notes = {not_put_back("the copy is damaged; it was removed"),
                 hint_line(hints::stale_copy_not_put_back("天气.txt"))}},
      {.name = "copy_cut_short",
       .arrange =
           [](MemorySteps& s) {
             s.file.bytes = kMixed;
             s.copy = kJournal.substr(0, kJournal.size() - 3);
           },
       .file = kNew,
       .events = renamed,
       .notes = {not_put_back("the copy is incomplete; it was removed"),
                 hint_line(hints::stale_copy_not_put_back("天气.txt"))}},
      {.name = "stale_copy_cannot_be_removed",
       .arrange =
           [](MemorySteps& s) {
             s.file.bytes = kUsersText;
             s.copy = kJournal;
             // Since it cannot be removed it is marked spent, so that the next run does not report
             // it again.
             s.copy_remove_error = kRefused;
           },
       .file = kNew,
       .events = renamed,
       .copy = spent(kJournal),
       .notes = {not_put_back("the file has changed since; it could not be removed: error 102"),
                 hint_line(hints::remove_the_copy(kCopy))}},
      {.name = "stale_copy_can_be_neither_removed_nor_marked",
       .arrange =
           [](MemorySteps& s) {
             s.file.bytes = kUsersText;
             s.copy = kJournal;
             s.copy_remove_error = kRefused;
             s.copy_mark_error = kIo;
           },
       .file = kNew,
       .events = renamed,
       .copy = kJournal,
       .notes = {not_put_back("the file has changed since; it could not be removed: error 102; "
                              "nor marked as used: error 105"),
                 hint_line(hints::remove_the_copy(kCopy))}},
      // Reported when it was marked; removed without a word, or left so.
      {.name = "spent_copy",
       .arrange =
           [](MemorySteps& s) {
             // The file looks just like a stopped write, but the mark outweighs that: nothing is
             // put back and no note is given.
             s.file.bytes = kMixed;
             s.copy = spent(kJournal);
           },
       .file = kNew,
       .events = renamed},
      {.name = "spent_copy_still_cannot_be_removed",
       .arrange =
           [](MemorySteps& s) {
             s.file.bytes = kMixed;
             s.copy = spent(kJournal);
             s.copy_remove_error = kRefused;
           },
       .file = kNew,
       .events = renamed,
       .copy = spent(kJournal)},
      {.name = "too_large_to_write_in_place",
       .arrange =
           [](MemorySteps& s) {
             s.links = 2;
             // One byte over the cap. The second link rules out a rename, so the run ends before a
             // byte is written.
             s.file.bytes = std::string(max_in_place_bytes + 1, 'x');
           },
       .file = std::string(max_in_place_bytes + 1, 'x'),
       .events = {"lock folder"},
       .message = cannot("writing in place: the file is larger than 1 MiB; a forecast file holds "
                         "a few lines")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySteps steps;
    steps.file.bytes = kOld;
    c.arrange(steps);
    std::string message, hint;
    std::vector<std::string> notes;
    try {
      replace_file("天气.txt", kNew, steps, [&](const FileNote& note) {
        notes.push_back(note.text);
        if (!note.hint.empty()) notes.push_back(hint_line(note.hint));
      });
    } catch (const FixableError& error) {
      message = error.what();
      // Only this handler fills the hint, so a row with one also checks that the error thrown is a
      // FixableError.
      hint = error.hint();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(hint, c.hint);
    EXPECT_EQ(notes, c.notes);
    if (c.file != kUnknown) {
      // file.bytes keeps kOld even where the row says there is no file, so a missing file is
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

// While the file's bytes change, their old version is in the copy, with
// the new one and what the file was.
TEST(ReplaceSequenceTest, TheOldBytesAreCopiedBeforeTheFileIsWritenInPlace) {
  MemorySteps steps;
  steps.file.bytes = kOld;
  steps.links = 3;
  replace_file("天气.txt", kNew, steps);
  // The snapshot equals kJournal byte for byte: header, old text and new text were in place before
  // the file was asked for, and the copy is gone once the write has ended.
  EXPECT_EQ(steps.copy_when_writing, kJournal);
  EXPECT_EQ(steps.copy, std::nullopt);
  EXPECT_EQ(steps.file.bytes, kNew);
}

// A hold of 3 s is waited out; one that does not end is given up within
// seconds for a file another program holds, and after half a minute for
// another run's lock, with the old file kept.
TEST(ReplaceSequenceTest, AHoldIsWaitedOutWithinItsBound) {
  struct Hold {
    const char* name;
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
    for (const milliseconds held_for : {milliseconds(1), milliseconds(3000), milliseconds(4900)}) {
      MemorySteps steps;
      steps.file.bytes = kOld;
      steps.*h.held_for = held_for;
      EXPECT_NO_THROW(replace_file("天气.txt", kNew, steps)) << held_for.count();
      EXPECT_EQ(steps.file.bytes, kNew);
      // Soon after the holder lets go: the pauses grow, but not past a second.
      EXPECT_GE(steps.paused, held_for);
      // A hold of 3 s may cost from 3 to 7 s of pauses, one of 1 ms at most 1.002 s.
      EXPECT_LE(steps.paused, held_for * 2 + milliseconds(1000));
    }
    MemorySteps steps;
    steps.file.bytes = kOld;
    steps.*h.held_for = kForGood;
    EXPECT_THROW(replace_file("天气.txt", kNew, steps), std::runtime_error);
    // Exactly equal, so the last pause has to be cut to fit the bound and not run past it.
    EXPECT_EQ(steps.paused, h.given_up_after);
    EXPECT_EQ(steps.file.bytes, kOld);
  }
}

// The temporary file gets a name not yet taken: a taken one is passed over
// for another, up to 100 names; then the run fails with the old file kept.
TEST(ReplaceSequenceTest, ATakenTemporaryNameIsPassedOverUpToAHundredTimes) {
  struct Case {
    const char* name;
    int taken;
    // Names asked for, at most 100. Nine tenths of them, in whole numbers, must differ: 0 of 1, 2
    // of 3, 90 of 100, which leaves room for random repeats.
    std::size_t tried;
    std::string message;
  };
  const Case cases[] = {
      {"free_at_once", 0, 1, ""},
      {"taken_twice", 2, 3, ""},
      {"taken_99_times", 99, 100, ""},
      {"all_taken", 1000, 100, cannot("creating a temporary file: error 106")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySteps steps;
    steps.file.bytes = kOld;
    steps.names_taken = c.taken;
    std::string message;
    try {
      replace_file("天气.txt", kNew, steps);
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(steps.file.bytes, c.message.empty() ? kNew : kOld);
    ASSERT_EQ(steps.temporary_names.size(), c.tried);
    for (const std::string& name : steps.temporary_names) EXPECT_TRUE(is_temporary_name(name));
    // New names each time, where the random numbers allow.
    EXPECT_GE(
        std::set<std::string>(steps.temporary_names.begin(), steps.temporary_names.end()).size(),
        c.tried * 9 / 10);
  }
}

// What the new file keeps of the old one comes in one order on every system:
// the permissions after the extended attributes, the attributes after the
// bytes; a new file has nothing to keep.
TEST(ReplaceSequenceTest, TheTemporaryFileKeepsWhatTheOldOneHasInOneOrder) {
  MemorySteps steps;
  steps.file.bytes = kOld;
  replace_file("天气.txt", kNew, steps);
  // Setting a POSIX access control list can change a file's permission bits, so permissions set
  // before it could be lost.
  EXPECT_EQ(steps.kept, (std::vector<std::string>{"extended attributes", "permissions", "bytes",
                                                  "attributes"}));
  MemorySteps fresh;
  fresh.exists = false;
  replace_file("天气.txt", kNew, fresh);
  // With no old file the three keeping steps are not even asked for.
  EXPECT_EQ(fresh.kept, std::vector<std::string>{"bytes"});
}

}  // namespace
}  // namespace tianqi::file_replace
