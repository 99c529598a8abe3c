/*
 * Runs the program under test as a child process, feeds it its standard input and collects its
 * output, error text and exit status. The three public runners share one routine and differ only
 * in where the child's standard output goes: a captured pipe, a pipe with no reader, or a named
 * file. One poll loop serves the input and both outputs, and the child is reaped only after both
 * outputs reach end of file.
 */
#include "dialogue/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tetrachoric::testing_support {
namespace {

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // Death by signal maps above 128, as shells report it: SIGPIPE, 13, gives 141.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

program_run run(const std::string& input, const char* output_path, bool close_output = false) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
  int closed[2] = {-1, -1};
  if (close_output) {
    // With the read end closed before the fork, the child's first write to standard output meets a
    // broken pipe.
    if (::pipe(closed)) throw std::runtime_error("pipe");
    ::close(closed[0]);
  }
  // Looked up before the fork, so an unset variable throws in the parent.
  const std::string path = program_path();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    if (close_output) {
      ::dup2(closed[1], 1);
      ::close(closed[1]);
    } else if (output_path != nullptr) {
      const int fd = ::open(output_path, O_WRONLY);
      ::dup2(fd, 1);
    } else {
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    // A copy of in[1] left open in the child would keep its standard input from ever reaching end
    // of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (close_output) ::close(closed[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Feed the input and drain both outputs together, so that no pipe fills.
  program_run result{};
  std::size_t fed = 0;
  // poll skips negative descriptors, so setting fd to -1 retires an entry.
  struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_outputs = 2;
  if (input.empty()) {
    ::close(in[1]);
    fds[2].fd = -1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  while (open_outputs > 0) {
    ::poll(fds, 3, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0) {
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_outputs;
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(in[1], input.data() + fed, input.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      // Closing signals end of input; a failed write, as when the child has exited early, also
      // ends feeding.
      if (put <= 0 || fed == input.size()) {
        ::close(in[1]);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) ::close(in[1]);
  result.exit_status = wait_status(pid);
  return result;
}

}  // namespace

std::string program_path() {
  const char* path = std::getenv("TETRACHORIC_BINARY");
  if (path == nullptr) throw std::runtime_error("TETRACHORIC_BINARY is not set");
  return path;
}

program_run run_program(const std::string& input) { return run(input, nullptr); }

program_run run_program_into_closed_pipe(const std::string& input) {
  return run(input, nullptr, true);
}

program_run run_program_with_output(const std::string& input, const std::string& output_path) {
  return run(input, output_path.c_str());
}

}  // namespace tetrachoric::testing_support
