/* Holds a file open the way fopen and most readers do, sharing reading and
 * writing but not deletion, as a virus scanner or a reader of the forecast
 * would:
 *   hold_file PATH MILLISECONDS   (0: until the process is ended)
 * Prints "held" on standard output once the file is open. */

#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, NULL);
  const DWORD milliseconds = wcstoul(argv[2], NULL, 10);
  Sleep(milliseconds == 0 ? INFINITE : milliseconds);
  CloseHandle(file);
  return 0;
}
