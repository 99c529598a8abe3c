/* Times whole runs of programs fed through a pipe.
 *
 *   spawn_timer RUNS INPUT PROGRAM...
 *
 * Each round runs every PROGRAM once, in turn, so that drift in the
 * machine's speed falls on all of them alike: standard input a pipe holding
 * INPUT, standard output and standard error /dev/null.  A run is timed
 * from just before the spawn to the reaped exit.  After a warm-up round,
 * prints per program the median and the mean in microseconds and the
 * exit status; exits 1 if any run did not exit with status 0. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int compare(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double run_once(const char *program, const char *input, int null_fd, int *status) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  char *argv[] = {(char *)program, NULL};
  const double start = now_us();
  pid_t pid;
  if (posix_spawn(&pid, program, &actions, NULL, argv, environ) != 0) exit(2);
  close(in[0]);
  /* The input is a few bytes: it fits the pipe at once. */
  if (write(in[1], input, strlen(input)) != (ssize_t)strlen(input)) exit(2);
  close(in[1]);
  int wstatus;
  waitpid(pid, &wstatus, 0);
  const double elapsed = now_us() - start;
  posix_spawn_file_actions_destroy(&actions);
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return elapsed;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s RUNS INPUT PROGRAM...\n", argv[0]);
    return 2;
  }
  const int runs = atoi(argv[1]);
  const char *input = argv[2];
  const int programs = argc - 3;
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  double *times = calloc((size_t)(runs * programs), sizeof *times);
  int failed = 0;
  for (int round = -1; round < runs; ++round) {
    for (int p = 0; p < programs; ++p) {
      int status = 0;
      const double t = run_once(argv[3 + p], input, null_fd, &status);
      if (status != 0) failed = 1;
      if (round >= 0) times[p * runs + round] = t;
    }
  }
  for (int p = 0; p < programs; ++p) {
    double *own = times + p * runs, sum = 0;
    for (int i = 0; i < runs; ++i) sum += own[i];
    qsort(own, (size_t)runs, sizeof *own, compare);
    printf("%s median_us %.1f mean_us %.1f\n", argv[3 + p], own[runs / 2], sum / runs);
  }
  return failed;
}
