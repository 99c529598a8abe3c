// Runs the real program, as a user's shell would, for end-to-end tests.
#pragma once

#include <string>

namespace tetrachoric::testing_support {

struct program_run {
  std::string out;  // every byte of standard output
  std::string err;  // every byte of standard error
  int exit_status;  // the exit status, or 128 + the signal that ended it
};

// The program under test: $TETRACHORIC_BINARY, set by the test registration.
std::string program_path();

// Feeds `input` to standard input through a pipe and collects both outputs.
program_run run_program(const std::string& input);

// As run_program, with standard output sent to `output_path` (for instance
// /dev/full) instead of a pipe; `out` stays empty.
program_run run_program_with_output(const std::string& input, const std::string& output_path);

// As run_program, with standard output a pipe whose reader has gone.
program_run run_program_into_closed_pipe(const std::string& input);

}  // namespace tetrachoric::testing_support
