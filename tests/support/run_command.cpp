#include "support/run_command.h"

#include <chrono>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tetrachoric::testing_support {

command_run run_command(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, command_output output,
                        int interrupt_after_ms) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
  if (output == command_output::closed_pipe) ::close(out[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[1], err[0], err[1]}) ::close(fd);
    if (output == command_output::pipe) ::close(out[0]);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);

  command_run result{};
  std::size_t fed = 0;
  const bool keep_open = interrupt_after_ms >= 0;
  struct pollfd fds[3] = {{output == command_output::pipe ? out[0] : -1, POLLIN, 0},
                          {err[0], POLLIN, 0},
                          {in[1], POLLOUT, 0}};
  int open_outputs = output == command_output::pipe ? 2 : 1;
  auto input_done = [&] {
    if (!keep_open) ::close(in[1]);
    fds[2].fd = -1;
  };
  if (input.empty()) input_done();
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  while (open_outputs > 0) {
    int timeout = -1;
    if (keep_open && !interrupted) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      timeout = waited >= interrupt_after_ms ? 0 : static_cast<int>(interrupt_after_ms - waited);
      if (timeout == 0) {
        ::kill(pid, SIGINT);
        interrupted = true;
        timeout = -1;
      }
    }
    if (::poll(fds, 3, timeout) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0) {
        char buffer[65536];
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
      if (put < 0 || fed == input.size()) input_done();
    }
  }
  if (keep_open) ::close(in[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return {result.out, result.err,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace tetrachoric::testing_support

#include <fcntl.h>
#include <pty.h>
#include <thread>

namespace tetrachoric::testing_support {

command_run run_command_on_terminal(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& first, int pause_ms,
                                    const std::string& rest) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  int in[2];
  if (::pipe(in)) throw std::runtime_error("pipe");
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in[0], 0);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    for (int fd : {in[0], in[1], null, slave, master}) ::close(fd);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(slave);
  ::signal(SIGPIPE, SIG_IGN);
  // The terminal is read on its own thread, so that it never fills.
  std::string seen;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the program has closed its side
      seen.append(buffer, static_cast<std::size_t>(got));
    }
  });
  auto feed = [&](const std::string& text) {
    std::size_t fed = 0;
    while (fed < text.size()) {
      const ssize_t put = ::write(in[1], text.data() + fed, text.size() - fed);
      if (put <= 0) break;
      fed += static_cast<std::size_t>(put);
    }
  };
  feed(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  feed(rest);
  ::close(in[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  reader.join();
  ::close(master);
  return {"", seen, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace tetrachoric::testing_support
