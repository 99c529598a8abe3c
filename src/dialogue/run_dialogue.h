// The dialogue driver: the program's whole control flow.
#pragma once

namespace tetrachoric::inline v2 {

// The name of the program's main routine in the fatal error report.
inline constexpr const char* kMainRoutine = "run_dialogue";

// Heading, four prompts and reads, TETRA, then the results or the fault
// message, then the stop.  Returns the exit status of a normal stop, 0; the
// fatal error report (status 4) and the break key (status 1) end the
// process themselves.
int run_dialogue();

}  // namespace tetrachoric
