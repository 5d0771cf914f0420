// Runs another program, without a shell, and waits for it.
#pragma once

#include <string>
#include <vector>

// Returns "" when the program ran and exited with 0, else what went wrong.
// With `error_output`, what the program writes to its standard error is
// collected there instead of shown.
std::string run_program(const std::vector<std::string> &command,
                        std::string *error_output = nullptr);
