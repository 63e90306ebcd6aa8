// The process's arguments and standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Makes a write to a stream whose reader has gone fail like any other write,
// so that every address is still sent to: POSIX would end the process with
// SIGPIPE, while Windows already lets the write fail.
void ignoreBrokenPipes();

// The command line in UTF-8, the program's path first.
Error commandLine(int argc, char** argv, std::vector<std::string>* args);

// Each message is written whole before the next, unbuffered, so that the
// two streams keep the order in which they were written: what a write takes
// only in part is followed by the rest, once the stream has room.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
