// The text an IPsec control command prints, as the status methods reply it.
#pragma once

#include <cstddef>
#include <string>

// Runs COMMAND through the shell and returns the first LIMIT characters of
// its standard output (read line by line, in pieces of at most 127
// characters); a command that prints nothing, or that the shell cannot
// find, gives the empty text. When the command cannot be started at all,
// writes "popen: " and the system's error text to standard error and ends
// the process with status 1; the service manager starts it again.
std::string command_output(const char *command, size_t limit);
