/*
 * Passes arguments on unchanged and sends text to the standard descriptors unbuffered, through one
 * write loop.
 */
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "console.h"

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report it
    // A short write leaves a tail for the next pass.
    text.remove_prefix(static_cast<size_t>(n));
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
