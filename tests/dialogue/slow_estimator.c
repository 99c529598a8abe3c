/* A slower program for the break-key test, loaded with LD_PRELOAD: every
 * read(2) that returns data and every exp() lingers for kLinger first.  The
 * estimator's work runs through exp (the density at the thresholds, the
 * standard error), so the moments after the last value are spread into
 * three wide windows: still in the read, computing, and the stop.  A break
 * during a linger interrupts nanosleep and is handled at once, as it would
 * be in the middle of real work. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const struct timespec kLinger = {0, 20 * 1000 * 1000}; /* 20 ms */

static void linger(void) {
  struct timespec left = kLinger;
  nanosleep(&left, &left); /* interrupted by a break: its handler ends the run */
}

/* The next definition of `name`: dlsym's object pointer copied into a
 * function pointer, which ISO C does not let a cast do. */
static void next_definition(const char* name, void* function_pointer, size_t size) {
  void* found = dlsym(RTLD_NEXT, name);
  memcpy(function_pointer, &found, size);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static ssize_t (*real_read)(int, void*, size_t);
  if (real_read == NULL) next_definition("read", &real_read, sizeof real_read);
  const ssize_t got = real_read(fd, buffer, size);
  if (fd == 0 && got > 0) linger();
  return got;
}

double exp(double x) {
  static double (*real_exp)(double);
  if (real_exp == NULL) next_definition("exp", &real_exp, sizeof real_exp);
  linger();
  return real_exp(x);
}
