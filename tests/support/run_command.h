// Runs a real program with arguments, for end-to-end tests of commands: a
// shorthand for the runner of run_program.h.
#pragma once

#include <string>
#include <vector>

namespace tetrachoric::inline v2::testing_support {

struct command_run {
  std::string out;  // every byte of standard output
  std::string err;  // every byte of standard error
  int exit_status;  // the exit status, or 128 + the signal that ended it
};

enum class command_output {
  pipe,         // collected into `out`
  closed_pipe,  // a pipe whose reader has gone
};

// Feeds `input` to standard input through a pipe, then closes it.  With
// `interrupt_after_ms` >= 0 standard input stays open after the input and
// the program gets SIGINT that many milliseconds later.
command_run run_command(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, command_output output = command_output::pipe,
                        int interrupt_after_ms = -1);

}  // namespace tetrachoric::inline v2::testing_support

namespace tetrachoric::inline v2::testing_support {

// Runs the program with standard error a pseudo-terminal (what a person
// sees), standard output /dev/null, and standard input a pipe that gets
// `first`, then after `pause_ms` milliseconds `rest`, then its end.
// Returns every byte the terminal received and the exit status.
command_run run_command_on_terminal(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& first, int pause_ms,
                                    const std::string& rest);

}  // namespace tetrachoric::inline v2::testing_support
