// Runs another program, without a shell, and waits for it.
#pragma once

#include <string>
#include <vector>

// Returns "" when the program ran and exited with 0, else what went wrong.
std::string run_program(const std::vector<std::string>& command);
