// The command runs of run_command.h, on the one runner of run_program.h.
#include "support/run_command.h"

#include <chrono>
#include <thread>

#include "support/run_program.h"

namespace tetrachoric::inline v2::testing_support {

// A negative delay hands everything to run, which types the input, closes it and waits. Zero or
// more drives the process by hand, since run leaves no moment at which a break could come with
// standard input still open.
command_run run_command(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, command_output output, int interrupt_after_ms) {
  launch how = launch::of(program, arguments);
  if (output == command_output::closed_pipe) how.output = output_kind::broken_pipe;
  if (interrupt_after_ms < 0) {
    program_run run_result = run(how, input, std::chrono::minutes(5));
    return {std::move(run_result.out), std::move(run_result.err), run_result.exit_status};
  }
  // Standard input stays open after the input until the break has come.
  process child(how);
  // Fixed before the input is typed, so time spent typing counts towards the delay.
  const auto interrupt_at =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(interrupt_after_ms);
  child.type(input);
  while (std::chrono::steady_clock::now() < interrupt_at) child.read_some(5ms);
  child.interrupt();
  // finish closes standard input first, so a program that outlives the break still meets the end
  // of its input.
  const int status = child.finish(std::chrono::minutes(5));
  return {std::move(child.out), std::move(child.err), status};
}

command_run run_command_on_terminal(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& first, int pause_ms,
                                    const std::string& rest) {
  launch how = launch::of(program, arguments);
  how.output = output_kind::file;
  how.output_path = "/dev/null";
  how.error = output_kind::terminal;
  process child(how);
  child.type(first);
  // Here the pause counts from the return of type, after `first` has been fed.
  const auto resume_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms);
  while (std::chrono::steady_clock::now() < resume_at) child.read_some(5ms);
  child.type(rest);
  const int status = child.finish(std::chrono::minutes(5));
  // Standard output went to /dev/null, so nothing was collected from it; the terminal's bytes
  // arrive through err.
  return {"", std::move(child.err), status};
}

}  // namespace tetrachoric::inline v2::testing_support
