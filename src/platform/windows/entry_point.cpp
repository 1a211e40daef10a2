#include "main.h"

// Built with -municode: the wide entry point, though the program reads no arguments.
int wmain() { return tianqi::run_program(); }
