// The console program's dialogue as bytes on standard output: the one copy
// every test and checker compares with.  A record's line advance CR LF comes
// before its text, so a prompt leaves the cursor right behind it, and the
// run's closing CR LF (kClosing) follows the last record.
#pragma once

#include <string>

namespace tetrachoric::inline v2::dialogue_bytes {

inline const std::string kHeading =
    "\r\n\r\n\r\nEnter observed frequencies (not proportions) for 2 x 2 table\r\n"
    "<ctrl-break> to stop\r\n";
inline const std::string kPrompts[4] = {
    "\r\nCell a:  ", "\r\nCell b:  ", "\r\nCell c:  ", "\r\nCell d:  "};
inline const std::string kAllPrompts = kPrompts[0] + kPrompts[1] + kPrompts[2] + kPrompts[3];
// Each result line is its label and a field 10 wide with 5 decimals.
inline const std::string kResultLabels[4] = {
    "\r\ntetrachoric r = ", "\r\nstd error     = ", "\r\nthreshold for item 1 = ",
    "\r\nthreshold for item 2 = "};
// The two tables TETRA refuses, each followed by kTerminated.
inline const std::string kNoConvergence =
    "\r\n<<Error>>  Routine did not converge.  Try increasing the maximum number"
    "\r\nof iterations (NITER) in Subroutine TETRA (see Tolvo, 1977).";
inline const std::string kBadTable =
    "\r\n<<Error>>  A negative frequency entered, or a row or column marginal"
    "\r\n           is 0 (see Tolvo, 1977).";
inline const std::string kTerminated = "\r\n\r\nProgram terminated.";
inline const std::string kClosing = "\r\n";

// The four result lines for the rendered fields r, sd_r, t1 and t2.
inline std::string result_lines(const std::string& r, const std::string& sd_r,
                                const std::string& t1, const std::string& t2) {
  return kResultLabels[0] + r + kResultLabels[1] + sd_r + kResultLabels[2] + t1 + kResultLabels[3] +
         t2;
}

// Whole runs that end with status 0.
inline std::string results_run(const std::string& r, const std::string& sd_r, const std::string& t1,
                               const std::string& t2) {
  return kHeading + kAllPrompts + result_lines(r, sd_r, t1, t2) + kClosing;
}
inline const std::string kNoConvergenceRun =
    kHeading + kAllPrompts + kNoConvergence + kTerminated + kClosing;
inline const std::string kBadTableRun = kHeading + kAllPrompts + kBadTable + kTerminated + kClosing;

// The table used wherever one ordinary table will do: 30, 20, 10, 40.
inline const std::string kTableInput = "30\n20\n10\n40\n";
inline const std::string kTableResults =
    result_lines("   0.60708", "   0.11523", "   0.00000", "  -0.25335");
inline const std::string kTableRun = kHeading + kAllPrompts + kTableResults + kClosing;

// Standard output of a run that ends in a fatal error report after `prompts`
// prompts (the report then follows on standard error).
inline std::string ended_after_prompts(int prompts) {
  std::string bytes = kHeading;
  for (int i = 0; i < prompts; ++i) bytes += kPrompts[i];
  return bytes + kClosing;
}

}  // namespace tetrachoric::inline v2::dialogue_bytes
