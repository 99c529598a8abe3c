/*
 * Changes the calling thread's mask for SIGINT, either for a scope or for good.
 */
#include "dialogue/break_key_mask.h"

#include <pthread.h>

namespace tetrachoric::inline v2 {
namespace {

sigset_t sigint_only() noexcept {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  return interrupt;
}

}  // namespace

sigint_held::sigint_held() noexcept {
  const sigset_t interrupt = sigint_only();
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous_);
}

// Puts back the saved mask rather than unblocking SIGINT, so a guard ending after
// hold_sigint_until_exit leaves it blocked.
sigint_held::~sigint_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void hold_sigint_until_exit() noexcept {
  const sigset_t interrupt = sigint_only();
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

}  // namespace tetrachoric
