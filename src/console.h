// The process's arguments and standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The command line in UTF-8, the program's path first.
std::vector<std::string> commandLine(int argc, char** argv);

// Each message goes out in one write, unbuffered, so that the two streams
// keep the order in which they were written.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
