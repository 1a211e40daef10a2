/*
 * Picks gb18030's code page by asking the system on each call, without caching the answer.
 */
#include "platform/windows/code_pages.h"

#include "encoding/encodings.h"

namespace tianqi::platform::windows {

UINT gb18030_code_page() {
  const UINT own = encoding::code_page(encoding::Encoding::gb18030);
  return IsValidCodePage(own) ? own : encoding::code_page(encoding::Encoding::gbk);
}

}  // namespace tianqi::platform::windows
