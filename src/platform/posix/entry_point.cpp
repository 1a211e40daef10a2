#include <csignal>

#include "run.h"

int main() {
  // A reader of standard output that goes away must show as a failed write,
  // which the run outlives, not end the process before the file is written.
  std::signal(SIGPIPE, SIG_IGN);
  return tianqi::run_program();
}
