// Running another program for the door and waiting for it to end. The
// program's name is a host path; the arguments are passed as they are, with
// no shell in between unless the caller names one.
#pragma once

#include <string>
#include <vector>

// Starts `path` with `args` (argv[1] onwards) in the door's environment and
// waits for it. The exit status, or -1 when it could not be started.
int RunProgram(const std::string& path, const std::vector<std::string>& args);

// True when `path` is a regular file that may be executed.
bool IsExecutableFile(const std::string& path);
// True when `path` is a regular file.
bool IsRegularFile(const std::string& path);
