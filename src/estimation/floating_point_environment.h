// The estimator's own floating-point environment, around each call.
//
// The estimator computes in round-to-nearest, with every exception masked
// and the fault flags clear, so that it finds its own faults and only
// those; its caller gets back the environment it had, with exactly the
// flags that were raised before the call.  On x86-64 that is MXCSR for
// the double arithmetic and the x87 control and status words for the long
// double sums of the thresholds, read and written directly: a few cycles,
// against a few hundred for fegetenv and fesetenv, which save and load the
// whole x87 environment.  Elsewhere it is <cfenv>.
#pragma once

#include <cfenv>
#include <cstdint>

namespace tetrachoric::inline v2::detail {

class floating_point_environment {
 public:
  floating_point_environment(const floating_point_environment&) = delete;
  floating_point_environment& operator=(const floating_point_environment&) = delete;

#if defined(__x86_64__) && defined(__SSE2_MATH__)
  // MXCSR 0x1F80: all exceptions masked, no flags, round to nearest, no
  // flush to zero, denormals kept.  x87 control word 0x037F: all exceptions
  // masked, 64-bit significand, round to nearest.
  floating_point_environment() noexcept {
    __asm__ __volatile__("stmxcsr %0" : "=m"(caller_csr_) : : "memory");
    const std::uint32_t own_csr = kOwnCsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(own_csr) : "memory");
    __asm__ __volatile__("fnstcw %0" : "=m"(caller_cw_) : : "memory");
    if (caller_cw_ != kOwnCw) {
      const std::uint16_t own_cw = kOwnCw;
      __asm__ __volatile__("fldcw %0" : : "m"(own_cw) : "memory");
    }
    __asm__ __volatile__("fnstsw %0" : "=m"(caller_sw_) : : "memory");
  }

  // Back to the estimator's own environment, the flags of a previous
  // computation cleared.
  static void reset() noexcept {
    const std::uint32_t own_csr = kOwnCsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(own_csr) : "memory");
  }

  ~floating_point_environment() noexcept {
    std::uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw) : : "memory");
    if ((sw & kX87Flags) != (caller_sw_ & kX87Flags)) restore_x87_flags();
    if (caller_cw_ != kOwnCw) __asm__ __volatile__("fldcw %0" : : "m"(caller_cw_) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(caller_csr_) : "memory");
  }

 private:
  static constexpr std::uint32_t kOwnCsr = 0x1F80u;
  static constexpr std::uint16_t kOwnCw = 0x037Fu;
  // Exception flags, stack fault and error summary of the status word.
  static constexpr std::uint16_t kX87Flags = 0x00FFu;

  // The long double sums raised flags of their own (inexact, mostly).  With
  // none raised by the caller a clear is enough; otherwise the caller's
  // flags go back into the status word through the x87 environment.
  void restore_x87_flags() const noexcept {
    if ((caller_sw_ & kX87Flags) == 0) {
      __asm__ __volatile__("fnclex" : : : "memory");
      return;
    }
    struct {
      std::uint32_t control, status, rest[5];
    } x87;
    __asm__ __volatile__("fnstenv %0" : "=m"(x87) : : "memory");
    x87.status = (x87.status & ~std::uint32_t{kX87Flags}) | (caller_sw_ & kX87Flags);
    __asm__ __volatile__("fldenv %0" : : "m"(x87) : "memory");
  }

  std::uint32_t caller_csr_;
  std::uint16_t caller_cw_;
  std::uint16_t caller_sw_;
#else
  floating_point_environment() noexcept {
    std::fegetenv(&caller_);
    std::fesetenv(FE_DFL_ENV);
  }
  static void reset() noexcept { std::fesetenv(FE_DFL_ENV); }
  ~floating_point_environment() noexcept { std::fesetenv(&caller_); }

 private:
  std::fenv_t caller_;
#endif
};

}  // namespace tetrachoric::inline v2::detail
