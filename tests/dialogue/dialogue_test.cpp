// The program end to end through pipes: every byte of standard output and
// standard error, and the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/dialogue_bytes.h"
#include "support/run_program.h"

namespace tetrachoric::inline v2 {
namespace {

using namespace dialogue_bytes;
using testing_support::launch;
using testing_support::output_kind;
using testing_support::program_run;
using testing_support::run_program;

struct dialogue_case {
  const char* name;
  std::string input;
  std::string out;
};

void PrintTo(const dialogue_case& c, std::ostream* os) { *os << c.name; }

class Dialogue : public testing::TestWithParam<dialogue_case> {};

TEST_P(Dialogue, EndsWithStatusZero) {
  const dialogue_case& c = GetParam();
  const program_run run = run_program(c.input);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Dialogue,
    testing::Values(
        dialogue_case{"results", kTableInput, kTableRun},
        // The thresholds come from the first-row and first-column totals.
        dialogue_case{"thresholds_from_the_margins", "10\n30\n20\n40\n",
                      results_run("  -0.15002", "   0.16525", "  -0.25335", "  -0.52440")},
        dialogue_case{"no_convergence", "0\n2000\n2000\n5000\n", kNoConvergenceRun},
        dialogue_case{"empty_row", "0\n0\n3\n4\n", kBadTableRun},
        dialogue_case{"negative_cell", "-1\n2\n3\n4\n", kBadTableRun},
        // A comma leaves the cell as it was, 0: the table 0, 20, 10, 40.
        dialogue_case{"null_value", ",\n20\n10\n40\n",
                      results_run("  -0.54507", "   0.23181", "  -0.56595", "  -1.06757")},
        dialogue_case{"second_value_on_a_line_is_discarded", "30 20\n20,5\n10 7\n40\n", kTableRun},
        dialogue_case{"empty_and_blank_lines_are_passed_over", "\n  \n\t\n30\n\n20\n10\n40",
                      kTableRun},
        dialogue_case{"carriage_return_line_ends", "30\r\n20\r\n10\r\n40\r\n", kTableRun},
        dialogue_case{"exponents_and_repeat_counts", "3E1\n2*20\n1.0D1\n4+1\n", kTableRun}));

// Input and arithmetic faults: the closing line advance on standard output,
// the report on standard error, status 4.  The report's lines break before column 80: a
// number moves when six more columns would reach 80, a text when it would
// reach 80 up to its next blank.
struct fault_case {
  const char* name;
  std::string input;
  std::string out;
  std::string err;
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class Fault : public testing::TestWithParam<fault_case> {};

TEST_P(Fault, EndsWithTheReportAndStatusFour) {
  const fault_case& c = GetParam();
  const program_run run = run_program(c.input);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.exit_status, 4);
}

const std::string kAfterPromptA = ended_after_prompts(1);

INSTANTIATE_TEST_SUITE_P(
    Reports, Fault,
    testing::Values(
        fault_case{"malformed_number", "abc\n", kAfterPromptA,
                   "\r\nNot a number in the input, FILE=STDIN, UNIT=*, RECORD=1, Position=1 in "
                   "\r\nrun_dialogue at line 28\r\n"},
        fault_case{"value_not_ended", "12a\n", kAfterPromptA,
                   "\r\nStray character after a number, FILE=STDIN, UNIT=*, RECORD=1, Position=3 "
                   "in \r\nrun_dialogue at line 28\r\n"},
        fault_case{"zero_repeat_count", "0*6\n", kAfterPromptA,
                   "\r\nZero repeat count in the input, FILE=STDIN, UNIT=*, RECORD=1, Position=3 "
                   "in \r\nrun_dialogue at line 28\r\n"},
        fault_case{"end_of_input", "", kAfterPromptA,
                   "\r\nInput ended before a value, FILE=STDIN, UNIT=*, RECORD=1, Position=0 in "
                   "\r\nrun_dialogue at line 28\r\n"},
        // The record count includes the lines passed over and the earlier reads.
        fault_case{"end_of_input_later", "30\n\n20\n", ended_after_prompts(3),
                   "\r\nInput ended before a value, FILE=STDIN, UNIT=*, RECORD=4, Position=0 in "
                   "\r\nrun_dialogue at line 34\r\n"},
        fault_case{"value_too_large", "1E309\n", kAfterPromptA,
                   "\r\nNumber too large to be stored in run_dialogue at line 28\r\n"},
        fault_case{"exponent_out_of_range", "1E40000\n", kAfterPromptA,
                   "\r\nExponent or repeat count outside -32768 to 32767 in run_dialogue at line 28"
                   "\r\n"},
        // Arithmetic faults inside the estimator, reported from TETRA up.
        fault_case{"density_underflow_at_the_cap", "1000\n10000\n50\n0\n", ended_after_prompts(4),
                   "\r\nDivision by zero in the computation in TETRA at line 406\r\n"
                   "Called by run_dialogue at line 41\r\n"},
        fault_case{"square_root_of_a_negative_product", "0\n0.3\n5\n5\n", ended_after_prompts(4),
                   "\r\nSquare root of a negative number in the computation in TETRA at line 110"
                   "\r\nCalled by run_dialogue at line 41\r\n"}));

// The heading, the first statement, cannot be written: into a pipe whose
// reader has gone, or onto a full device.
TEST(OutputFault, ClosedPipeOrFullDeviceIsReportedAsError125) {
  const struct {
    const char* name;
    output_kind output;
    const char* path;
  } cases[] = {{"closed pipe", output_kind::broken_pipe, ""},
               {"full device", output_kind::file, "/dev/full"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launch how = launch::of(testing_support::program_path());
    how.output = c.output;
    how.output_path = c.path;
    const program_run run = testing_support::run(how, kTableInput);
    EXPECT_EQ(run.exit_status, 4);
    EXPECT_EQ(run.err,
              "\r\nOutput could not be written, FILE=STDOUT, UNIT=*, RECORD=1, Position=0 in "
              "\r\nrun_dialogue at line 22\r\n");
  }
}

// Standard output a regular file that reaches the file-size limit inside
// the first prompt, with SIGXFSZ ignored: the write(2) that crosses the
// limit is short, the one that continues it fails with EFBIG, and the report
// names the prompt's statement.  The limit and the disposition are set in
// this process only while the program starts (both are inherited through
// fork and exec); the test writes no regular file meanwhile.
TEST(OutputFault, FileSizeLimitInsideAPromptIsReportedAsError125) {
  launch how = launch::of(testing_support::program_path());  // throws before the limit is set
  char path[] = "/tmp/tetrachoric-file-size-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  constexpr rlim_t kLimit = 100;  // the heading is 92 bytes, its first prompt 10 more
  rlimit previous_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  ASSERT_GE(previous_limit.rlim_max, kLimit);
  rlimit limit = previous_limit;
  limit.rlim_cur = kLimit;
  struct sigaction ignore {
  }, previous_action{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &previous_action);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  how.output = output_kind::file;
  how.output_path = path;
  const program_run run = testing_support::run(how, kTableInput);
  ::setrlimit(RLIMIT_FSIZE, &previous_limit);
  ::sigaction(SIGXFSZ, &previous_action, nullptr);

  std::string written(200, '\0');
  const ssize_t n = ::pread(fd, written.data(), written.size(), 0);
  ::close(fd);
  ::unlink(path);
  ASSERT_GE(n, 0);
  written.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(written, (kHeading + kPrompts[0]).substr(0, kLimit));
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.err,
            "\r\nOutput could not be written, FILE=STDOUT, UNIT=*, RECORD=6, Position=10 in "
            "\r\nrun_dialogue at line 26\r\n");
}

}  // namespace
}  // namespace tetrachoric
