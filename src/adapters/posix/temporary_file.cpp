#include "adapters/posix/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>

namespace orvessa::platform::posix {
namespace {

constexpr std::size_t kRandomDigits = 16;
constexpr int kAttempts = 100;

std::uint64_t randomNumber() {
  std::uint64_t number = 0;
  if (::getrandom(&number, sizeof number, 0) == static_cast<ssize_t>(sizeof number)) return number;
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::string randomDigits() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t number = randomNumber();
  std::string digits(kRandomDigits, '0');
  for (char& digit : digits) {
    digit = kHex[number & 0x0F];
    number >>= 4;
  }
  return digits;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

TemporaryFile CreateTemporaryBeside(const std::string& destination, std::string_view mark, mode_t mode) {
  struct stat existing {};
  const bool replacing = ::lstat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  TemporaryFile file;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    file.path = destination + std::string(mark) + randomDigits();
    // Until its bits are set it is the user's alone.
    do {
      file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : mode);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd >= 0) break;
    if (errno != EEXIST) break;
  }
  if (file.fd < 0) {
    file.error = errno;
    file.path.clear();
    return file;
  }
  if (replacing && ::fchmod(file.fd, existing.st_mode & 0777) != 0) {
    file.error = errno;
    ::close(file.fd);
    ::unlink(file.path.c_str());
    file.fd = -1;
    file.path.clear();
  }
  return file;
}

bool IsTemporaryName(std::string_view name, std::string_view mark) {
  const std::size_t at = name.rfind(mark);
  if (mark.empty() || at == std::string_view::npos) return false;
  const std::string_view digits = name.substr(at + mark.size());
  return digits.size() == kRandomDigits && std::all_of(digits.begin(), digits.end(), isHexDigit);
}

}  // namespace orvessa::platform::posix
