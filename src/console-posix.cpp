#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "console.h"

namespace {

// Waits until a stream that took nothing for now can take more: a
// non-blocking one, as a parent on an event loop may leave it, whose reader
// is slower than this program.
bool waitForRoom(int fd) {
  pollfd stream{fd, POLLOUT, 0};
  while (poll(&stream, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The whole text, what a write took only in part followed by the rest.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // EWOULDBLOCK is EAGAIN on Linux.
    bool again = n < 0 && (errno == EINTR || (errno == EAGAIN && waitForRoom(fd)));
    if (!again) return;  // nowhere left to report it
  }
}

}  // namespace

// With the signal ignored, write fails with EPIPE and writeAll gives up quietly.
void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

Error commandLine(int argc, char** argv, std::vector<std::string>* args) {
  args->assign(argv, argv + argc);
  return {};
}

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }
