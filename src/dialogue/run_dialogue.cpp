#include "dialogue/run_dialogue.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>

#include "dialogue/break_key_mask.h"
#include "dialogue/console_writer.h"
#include "dialogue/dialogue_layouts.h"
#include "dialogue/fatal_error_report.h"
#include "dialogue/free_form_reader.h"
#include "estimation/arithmetic_fault.h"
#include "tetrachoric/estimate.hpp"

// The program's bytes are those of long double with the x87 format's 64-bit
// significand: the reader converts numbers through it, render_fixed rounds
// the results through it, and the thresholds are proportions of totals
// summed in it.  Checked once, here, for the whole program.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the tetrachoric program needs long double with a 64-bit significand (the x87 "
              "80-bit format): its reader, render_fixed and the thresholds' sums round through "
              "it, and its output would differ with any other");

namespace tetrachoric::inline v2 {
namespace {

// The console units live for the whole run and need no initialisation at
// start-up, so that the break key can reach them at any moment.
constinit fd_byte_source input_source{0};
constinit free_form_reader standard_input{input_source};
constinit console_writer standard_output{1};

// True while a read waits for the user, when the terminal's own echo shows
// the break key; otherwise the program shows it.
volatile std::sig_atomic_t waiting_for_input = 0;

// Statement lines of the driver, as the fatal error report shows them.
// clang-format off
enum statement_line : std::int32_t {
  kHeading = 22,
  kPromptA = 26, kReadA = 28,
  kPromptB = 29, kReadB = 31,
  kPromptC = 32, kReadC = 34,
  kPromptD = 35, kReadD = 37,
  kEstimate = 41,
  kResultR = 46, kResultSdR = 49,
  kTotals = 50,
  kThreshold1 = 55, kThreshold2 = 56,
  kStopAfterResults = 59,
  kNoConvergence = 64, kTerminatedAfterNoConvergence = 69, kStopAfterNoConvergence = 70,
  kBadTable = 74, kTerminatedAfterBadTable = 78, kStopAfterBadTable = 79,
};
// clang-format on

void write(layout items, std::int32_t line) {
  check_status(standard_output.write(items, {}), kMainRoutine, line);
}

void write(layout items, double value, std::int32_t line) {
  check_status(standard_output.write(items, {&value, 1}), kMainRoutine, line);
}

void prompt_and_read(layout prompt, std::int32_t prompt_line, double& cell,
                     std::int32_t read_line) {
  // Waiting starts with the prompt: once its bytes are out, a break key
  // before the read has begun is the console's to echo too.
  waiting_for_input = 1;
  write(prompt, prompt_line);
  const unit_status status = standard_input.read_number(cell);
  waiting_for_input = 0;
  check_status(status, kMainRoutine, read_line);
}

// Once the stop has begun, the run's ending is the normal one: a break key
// now would write ^C after the closing line advance and turn a finished run
// into status 1, so it stays blocked until the process ends.
void stop(std::int32_t line) {
  hold_sigint_until_exit();
  check_status(standard_output.close(), kMainRoutine, line);
}

// The break key ends the run at any point: the console output is completed
// as at a normal stop and the exit status is 1.  Outside a read the program
// shows the "^C" itself, after the part of a cut record already built.
extern "C" void on_break_key(int) {
  standard_output.close(waiting_for_input ? "" : "^C");
  ::_exit(1);
}

void install_break_key() {
  struct sigaction action {};
  action.sa_handler = on_break_key;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int run_dialogue() {
  ignore_broken_pipe();  // a vanished reader makes the write fail, reported as error 125
  // A terminal that hangs up ends the input: the read then fails and the run
  // ends with the report of the end of input, like any other lost input,
  // rather than being killed half way.
  ::signal(SIGHUP, SIG_IGN);
  attach_report_units(standard_output, standard_input);
  install_break_key();

  // The driver gives the cells no value of its own; a null value leaves 0.
  double a = 0, b = 0, c = 0, d = 0;
  write(heading_layout, kHeading);
  prompt_and_read(prompt_a_layout, kPromptA, a, kReadA);
  prompt_and_read(prompt_b_layout, kPromptB, b, kReadB);
  prompt_and_read(prompt_c_layout, kPromptC, c, kReadC);
  prompt_and_read(prompt_d_layout, kPromptD, d, kReadD);

  // The estimator is TETRA: an arithmetic fault in it is reported from
  // TETRA upwards.
  const result estimated = estimate(table{a, b, c, d}, options{algorithm::classic});
  switch (estimated.state) {
    case status::ok:
      break;
    case status::no_convergence:
      write(no_convergence_layout, kNoConvergence);
      write(terminated_layout, kTerminatedAfterNoConvergence);
      stop(kStopAfterNoConvergence);
      return 0;
    case status::bad_table:
      write(bad_table_layout, kBadTable);
      write(terminated_layout, kTerminatedAfterBadTable);
      stop(kStopAfterBadTable);
      return 0;
    default: {
      static constexpr caller_frame caller{kMainRoutine, kEstimate};
      fatal_error_report(detail::error_number_of(estimated.state), "TETRA", estimated.statement,
                         &caller, 1);
    }
  }

  write(r_layout, estimated.r, kResultR);
  write(sd_r_layout, estimated.se, kResultSdR);

  // The thresholds come from the margins as entered, over a total summed
  // with a 64-bit significand; TETRA has summed the same cells, but its
  // double sums may round below the largest double where this one does not.
  if (std::isnan(estimated.threshold_row))
    fatal_error_report(kOverflow, kMainRoutine, kTotals, nullptr, 0);
  const double threshold_1 = estimated.threshold_row;
  const double threshold_2 = estimated.threshold_col;

  write(threshold_1_layout, threshold_1, kThreshold1);
  write(threshold_2_layout, threshold_2, kThreshold2);
  stop(kStopAfterResults);
  return 0;
}

}  // namespace tetrachoric
