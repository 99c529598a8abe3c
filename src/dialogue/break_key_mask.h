// Holding back the break key (SIGINT): the one place the program blocks it.
#pragma once

#include <signal.h>

namespace tetrachoric::inline v2 {

// SIGINT held back for the lifetime of the object, in this thread; a break
// that arrives meanwhile is handled as soon as the previous mask returns.
// Async-signal-safe, so a SIGINT handler may use it too.
class sigint_held {
 public:
  sigint_held() noexcept;
  ~sigint_held();
  sigint_held(const sigint_held&) = delete;
  sigint_held& operator=(const sigint_held&) = delete;

 private:
  sigset_t previous_;
};

// SIGINT held back from now until the process ends: once a run's ending has
// begun (the stop, the fatal error report), a break must not change it.
void hold_sigint_until_exit() noexcept;

}  // namespace tetrachoric
