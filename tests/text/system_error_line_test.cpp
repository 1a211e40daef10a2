/*
 * Checks that system_error_line turns an error description and its code into "text (error N)", or
 * into "error N" when trimming leaves no text.
 */
#include "text/system_error_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi::text {
namespace {

TEST(SystemErrorLineTest, PutsTheDescriptionOnOneLineWithTheCode) {
  struct Case {
    std::string description;
    unsigned long code;
    std::string line;
  };
  // Periods, spaces and line breaks at the end go in any mix, so ". \r\n" leaves nothing. Inside,
  // CR and LF each become a space, hence the two spaces before "Try again".
  const Case cases[] = {
      {"Access is denied.\r\n", 5, "Access is denied (error 5)"},
      {"The system cannot find the file specified. \r\n", 2,
       "The system cannot find the file specified (error 2)"},
      // Lines within become one; only the end loses its period.
      {"The operation timed out.\r\nTry again.\r\n", 12002,
       "The operation timed out.  Try again (error 12002)"},
      {"No period", 87, "No period (error 87)"},
      {"Several...\n\n", 1, "Several (error 1)"},
      // No description: the code alone.
      {"", 317, "error 317"},
      {". \r\n", 0, "error 0"},
      {"Big code", 4294967295UL, "Big code (error 4294967295)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_error_line(c.description, c.code), c.line) << c.description;
  }
}

}  // namespace
}  // namespace tianqi::text
