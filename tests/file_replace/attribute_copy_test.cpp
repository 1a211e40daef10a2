// Which attributes the copy passes over and which failures end it, against
// a file whose calls fail where each row says.

#include "file_replace/attribute_copy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tianqi::file_replace {
namespace {

// Error codes of the fake; kind() gives their meaning.
constexpr unsigned long kUnsupported = 1, kUnreadable = 2, kGone = 3, kRefused = 4, kIo = 5;

// Holds the old and the new file's attributes in two maps, so a row can plant an error on one
// name, or on the listing, and then see exactly what reached the new file. Reads come from
// old_file, writes land in new_file, and a planted error is returned before either map is touched.
class FakeAttributes : public AttributeAccess {
 public:
  std::map<std::string, std::string> old_file;
  // Keyed by attribute name; a name without an entry succeeds.
  std::map<std::string, unsigned long> read_fails, write_fails;
  unsigned long list_fails = 0;
  std::map<std::string, std::string> new_file;

  unsigned long list(std::vector<std::string>& names) override {
    if (list_fails != 0) return list_fails;
    // A std::map is walked in key order, so the names come out as security.selinux,
    // system.posix_acl_access, trusted.mark, user.note. The rows depend on it: when
    // system.posix_acl_access is refused, only security.selinux has been written by then.
    for (const auto& [name, value] : old_file) names.push_back(name);
    return 0;
  }
  unsigned long read(const std::string& name, std::string& value) override {
    if (read_fails.contains(name)) return read_fails[name];
    value = old_file[name];
    return 0;
  }
  unsigned long write(const std::string& name, const std::string& value) override {
    if (write_fails.contains(name)) return write_fails[name];
    new_file[name] = value;
    return 0;
  }
  // kRefused has no case of its own and counts as other, just like kIo. So the kind alone cannot
  // tell a refusal that is passed over from one that ends the copy; the attribute's name must
  // decide.
  Kind kind(unsigned long error) const override {
    switch (error) {
      case kUnsupported:
        return Kind::unsupported;
      case kUnreadable:
        return Kind::unreadable;
      case kGone:
        return Kind::gone;
      default:
        return Kind::other;
    }
  }
};

TEST(AttributeCopyTest, PassesOverWhatCannotBeKeptAndFailsOnTheRest) {
  using Attributes = std::map<std::string, std::string>;
  const Attributes on_old = {{"security.selinux", "label"},
                             {"system.posix_acl_access", "acl"},
                             {"trusted.mark", "t"},
                             {"user.note", "n"}};
  struct Case {
    const char* name;
    void (*arrange)(FakeAttributes& file);
    unsigned long result;
    Attributes copied;
  };
  // The same kRefused on a write gives 0 for security.selinux and trusted.mark, whose prefixes
  // mark system attributes, but ends the copy for system.posix_acl_access and user.note.
  const Case cases[] = {
      {"all_copied", [](FakeAttributes&) {}, 0, on_old},
      {"file_system_without_attributes",
       [](FakeAttributes& f) { f.list_fails = kUnsupported; },
       0,
       {}},
      {"listing_fails", [](FakeAttributes& f) { f.list_fails = kIo; }, kIo, {}},
      {"attribute_not_readable",
       [](FakeAttributes& f) { f.read_fails["user.note"] = kUnreadable; },
       0,
       {{"security.selinux", "label"}, {"system.posix_acl_access", "acl"}, {"trusted.mark", "t"}}},
      {"attribute_gone",
       [](FakeAttributes& f) { f.read_fails["trusted.mark"] = kGone; },
       0,
       {{"security.selinux", "label"}, {"system.posix_acl_access", "acl"}, {"user.note", "n"}}},
      {"reading_fails",
       [](FakeAttributes& f) { f.read_fails["user.note"] = kIo; },
       kIo,
       {{"security.selinux", "label"}, {"system.posix_acl_access", "acl"}, {"trusted.mark", "t"}}},
      {"security_refused",
       [](FakeAttributes& f) { f.write_fails["security.selinux"] = kRefused; },
       0,
       {{"system.posix_acl_access", "acl"}, {"trusted.mark", "t"}, {"user.note", "n"}}},
      {"trusted_refused",
       [](FakeAttributes& f) { f.write_fails["trusted.mark"] = kRefused; },
       0,
       {{"security.selinux", "label"}, {"system.posix_acl_access", "acl"}, {"user.note", "n"}}},
      {"access_control_list_refused",
       [](FakeAttributes& f) { f.write_fails["system.posix_acl_access"] = kRefused; },
       kRefused,
       {{"security.selinux", "label"}}},
      {"user_attribute_refused",
       [](FakeAttributes& f) { f.write_fails["user.note"] = kRefused; },
       kRefused,
       {{"security.selinux", "label"}, {"system.posix_acl_access", "acl"}, {"trusted.mark", "t"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAttributes file;
    file.old_file = on_old;
    c.arrange(file);
    EXPECT_EQ(copy_attributes(file), c.result);
    // Checked on failure too: what was copied before the error stays in the new file, and nothing
    // takes it back.
    EXPECT_EQ(file.new_file, c.copied);
  }
}

// The prefix has to stand at the start and include its dot: user.security.x fails the first
// condition, securityx and trusted the second.
TEST(AttributeCopyTest, SystemAttributesAreSecurityAndTrusted) {
  struct Case {
    const char* name;
    bool system;
  };
  const Case cases[] = {
      {"security.selinux", true},
      {"security.capability", true},
      {"trusted.overlay.opaque", true},
      {"user.security.x", false},
      {"system.posix_acl_access", false},
      {"securityx", false},
      {"trusted", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_system_attribute(c.name), c.system) << c.name;
}

}  // namespace
}  // namespace tianqi::file_replace
