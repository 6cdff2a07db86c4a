/*
 * Fills a buffer from the operating system, trying getrandom first and then the device, unless the
 * source switches them off. Each attempt starts again at the front of the buffer, so a second one
 * overwrites whatever a failed first one left. If both fail, the device's error is the one
 * reported.
 */
#include "core/vault/random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace orbitnest::vault {
namespace {

Result<void> fill_from_getrandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // May deliver fewer bytes than asked, so each call continues at the offset reached so far.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      // A signal interrupted the call before it gave any bytes; the same request is simply
      // repeated.
      if (errno == EINTR) continue;
      return system_error(errno).context("getrandom failed");
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

Result<void> fill_from_device(const std::string& device, std::span<std::uint8_t> out) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno).context("could not open " + device);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // Zero means end of file, possible when the device path names an ordinary file; without this
    // case the loop would never end.
    if (got <= 0) {
      // Built before close(), which may overwrite errno.
      const Error cause = got < 0 ? system_error(errno) : Error("unexpected end of data");
      ::close(fd);
      return cause.context("could not read " + device);
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return {};
}

}  // namespace

Result<void> fill_random(std::span<std::uint8_t> out, const RandomSource& source) {
  std::optional<Error> last;
  if (source.use_getrandom) {
    auto filled = fill_from_getrandom(out);
    if (filled.has_value()) return {};
    last = std::move(filled).error();
  }
  if (!source.device.empty()) {
    auto filled = fill_from_device(source.device, out);
    if (filled.has_value()) return {};
    last = std::move(filled).error();
  }
  const std::string message = "the operating system gave no random bytes";
  // With both sources switched off nothing was tried, so there is no cause to wrap.
  return last ? last->context(message) : Error(message);
}

Result<Bytes> random_bytes(std::size_t count, const RandomSource& source) {
  Bytes bytes(count);
  OB_TRY(fill_random(bytes, source));
  return bytes;
}

}  // namespace orbitnest::vault
