#pragma once
// The temporary file a whole-file write goes to before it is renamed over
// its destination.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orvessa::platform::posix {

struct TemporaryFile {
  int fd = -1;  // open for writing; -1 on failure
  std::string path;
  int error = 0;  // errno when fd is -1
};

// Creates a new file beside `destination`, named destination + `mark` + 16
// random hexadecimal digits, so no other process can put anything at the
// name first; it is opened with O_CREAT | O_EXCL | O_NOFOLLOW, so nothing
// already there (a symlink included) is ever opened or written through.
// Its permission bits are the destination's when that is a regular file (a
// replacement keeps them), else `mode` less the umask. The caller closes
// the descriptor and renames or removes the file.
TemporaryFile CreateTemporaryBeside(const std::string& destination, std::string_view mark, mode_t mode);

// Whether `name` ends in a suffix CreateTemporaryBeside makes after `mark`:
// what follows the last `mark` is 16 hexadecimal digits.
bool IsTemporaryName(std::string_view name, std::string_view mark);

}  // namespace orvessa::platform::posix
