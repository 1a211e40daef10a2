// fake_site PAGE_FILE: serves PAGE_FILE's bytes as the answer to every request
// on an ephemeral port of 127.0.0.1. Prints the port as the first line of
// standard output, then runs until SIGTERM or SIGINT. Point the program at it
// with http_proxy=http://127.0.0.1:PORT.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "fake_site.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fake_site PAGE_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "fake_site: cannot open " << argv[1] << "\n";
    return 1;
  }
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Blocked before the server threads exist, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    tianqi::test::FakeSite site;
    site.serve_default(tianqi::test::Response::page(std::move(page)));
    std::cout << site.port() << std::endl;

    int signal_number = 0;
    sigwait(&signals, &signal_number);
    site.stop();
    std::cerr << "fake_site: answered " << site.requests().size() << " requests\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
