#include "main.h"

int main() { return tianqi::run_program(); }
