/*
 * Runs a program as a child process, feeds its standard input and collects what it writes, under
 * time limits. A launch describes the run; the process built from it forks and execs, and keeps
 * the parent's ends of the pipes or of the pseudo-terminal in input_, out_ and err_. Traffic goes
 * through pump, one round of poll, which type, read_until, read_some and finish call until their
 * own condition holds. Bytes to send wait in pending_ and received ones gather in out and err, so
 * feeding and draining go on together and a full pipe does not lock parent and child. finish comes
 * last and reaps the child; the destructor kills one that was never finished.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tetrachoric::inline v2::testing_support {
namespace {

using clock = std::chrono::steady_clock;

// Close-on-exec keeps the parent's ends out of the program: holding a write end of its own input,
// it would never see that input end.
void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
}

// Streams without a pipe pass -1 and are skipped. On the others a read or write that cannot
// proceed gives EAGAIN instead of blocking pump.
void set_non_blocking(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Death by a signal is reported as a shell does it: SIGINT, number 2, gives 130.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Never negative, because poll takes a negative timeout as no limit at all.
std::chrono::milliseconds left_until(clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
  return left > 0ms ? left : 0ms;
}

// A cooked line-editing terminal, as a shell leaves it: echo on, Enter a
// carriage return turned into a line feed, ^C the break key, ^D the end.
struct termios cooked_terminal() {
  struct termios settings {};
  cfmakeraw(&settings);
  settings.c_iflag = ICRNL;
  // ONLCR turns each line feed the child writes into CR LF, so the bytes collected here differ
  // from those of the same output through a pipe.
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL;
  settings.c_cflag |= CS8 | CREAD;
  settings.c_cc[VINTR] = 3;
  settings.c_cc[VEOF] = 4;
  settings.c_cc[VERASE] = 127;
  settings.c_cc[VMIN] = 1;
  return settings;
}

// In the child, between fork and exec: only async-signal-safe calls.
void put_on(int fd, int target) {
  if (fd != target) ::dup2(fd, target);
}
// The status 127 is also the one for a failed execve, so a child that could not be set up looks
// the same either way. _exit leaves the parent's copied stdio buffers unflushed.
int open_or_die(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) ::_exit(127);
  return fd;
}

}  // namespace

std::string program_path() {
  const char* path = std::getenv("TETRACHORIC_BINARY");
  if (path == nullptr) throw std::runtime_error("TETRACHORIC_BINARY is not set");
  return path;
}

launch launch::of(std::string program, std::initializer_list<std::string> arguments) {
  launch how;
  how.argv.push_back(std::move(program));
  how.argv.insert(how.argv.end(), arguments.begin(), arguments.end());
  return how;
}

launch launch::of(std::string program, const std::vector<std::string>& arguments) {
  launch how;
  how.argv.push_back(std::move(program));
  how.argv.insert(how.argv.end(), arguments.begin(), arguments.end());
  return how;
}

launch launch::on_terminal(std::string program) {
  launch how = of(std::move(program));
  how.terminal = true;
  return how;
}

// A failed pipe, terminal or fork throws here. A program that cannot be executed does not: the
// constructor returns, and finish later reports 127.
process::process(const launch& how) : terminal_(how.terminal) {
  if (how.argv.empty()) throw std::invalid_argument("launch without a program");
  ::signal(SIGPIPE, SIG_IGN);

  // Everything the child needs is built before the fork.
  std::vector<char*> argv;
  for (const std::string& a : how.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : how.environment) {
      // The equals sign is part of the comparison, so replacing LANG drops LANG=C but keeps
      // LANGUAGE=en.
      replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!replaced) environment_strings.push_back(entry);
  }
  for (const auto& [name, value] : how.environment)
    environment_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only once the vector is complete, since growing it could move the
  // characters of short strings.
  for (std::string& e : environment_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Ignored signals and the signal mask survive exec. Without the reset the program would inherit
  // the parent's ignored SIGPIPE and get an error from write where it should get the signal.
  const auto exec_child = [&]() {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, how.ignore_hang_up ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  };

  if (terminal_) {
    struct termios settings = cooked_terminal();
    int master = -1;
    // The terminal becomes the child's descriptors 0, 1 and 2, so the launch's input, output and
    // error kinds play no part on this path, and standard error arrives in out.
    pid_ = ::forkpty(&master, nullptr, &settings, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
    if (pid_ == 0) exec_child();
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    set_non_blocking(master);
    input_ = out_ = master;
    return;
  }

  int in[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (how.input == input_kind::pipe) make_pipe(in);
  if (how.output == output_kind::pipe || how.output == output_kind::broken_pipe)
    make_pipe(out_pipe);
  if (how.error == output_kind::pipe || how.error == output_kind::broken_pipe) make_pipe(err_pipe);
  if (how.error == output_kind::terminal) {
    // err_pipe[0] is the master side, err_pipe[1] the terminal itself.
    if (::openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty: " + std::string(std::strerror(errno)));
    }
    ::fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
  }
  // Closed before the fork, so even the child's first write finds no reader.
  if (how.output == output_kind::broken_pipe) close_fd(out_pipe[0]);
  if (how.error == output_kind::broken_pipe) close_fd(err_pipe[0]);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    // Every descriptor is first moved to its place; descriptors that stay
    // closed are closed last, so that none of the others lands on them.
    int source_in = -1, source_out = -1, source_err = -1;
    switch (how.input) {
      case input_kind::pipe:
        source_in = in[0];
        break;
      case input_kind::file:
        source_in = open_or_die(how.input_path, O_RDONLY);
        break;
      case input_kind::closed:
        break;
    }
    const auto output_source = [&](output_kind kind, int pipe_end, const std::string& path) {
      switch (kind) {
        case output_kind::pipe:
        case output_kind::broken_pipe:
        case output_kind::terminal:
          return pipe_end;
        case output_kind::file:
          // Without O_CREAT the file must exist already, as /dev/null does; otherwise the child
          // ends with 127.
          return open_or_die(path, O_WRONLY);
        case output_kind::descriptor:
          return how.error_fd;
        case output_kind::closed:
          return -1;
      }
      return -1;
    };
    // A terminal of its own for standard error: a new session, so that it is
    // apart from the test's own terminal.
    if (how.error == output_kind::terminal) ::setsid();
    source_out = output_source(how.output, out_pipe[1], how.output_path);
    source_err = output_source(how.error, err_pipe[1], how.error_path);
    // Raise any source that sits on 0..2 out of the way first.
    for (int* fd : {&source_in, &source_out, &source_err}) {
      // If the output's source were descriptor 0, putting standard input in place would overwrite
      // it before it was copied.
      if (*fd >= 0 && *fd <= 2) *fd = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    }
    // dup2 clears close-on-exec on the copy, so 0, 1 and 2 survive exec while their sources close.
    source_in >= 0 ? put_on(source_in, 0) : (void)::close(0);
    source_out >= 0 ? put_on(source_out, 1) : (void)::close(1);
    source_err >= 0 ? put_on(source_err, 2) : (void)::close(2);
    exec_child();
  }
  // The parent drops its copies of the child's ends: while it held a write end itself, reading
  // would never reach the end of the output.
  close_fd(in[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  input_ = in[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  for (int fd : {input_, out_, err_}) set_non_blocking(fd);
}

process::~process() {
  if (terminal_) out_ = -1;  // the same descriptor as input_
  close_fd(input_);
  close_fd(out_);
  close_fd(err_);
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// The -1 makes a second call do nothing, so a number the system has since reused is not closed by
// mistake.
void process::close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits up to `wait` for a stream to become ready, then moves at most one chunk each way per
// descriptor. True means that bytes moved or an output ended; false covers a timeout, an
// interrupted poll and having nothing to watch.
bool process::pump(std::chrono::milliseconds wait) {
  struct pollfd fds[3];
  int count = 0;
  // Room to write is asked for only while bytes are pending; otherwise an idle, writable input
  // would make poll return at once every time.
  const short want_input = (input_ >= 0 && !pending_.empty()) ? POLLOUT : 0;
  if (terminal_) {
    if (out_ >= 0) fds[count++] = {out_, static_cast<short>(POLLIN | want_input), 0};
  } else {
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    if (want_input) fds[count++] = {input_, POLLOUT, 0};
  }
  if (count == 0) {
    // With no descriptor left poll cannot pace the caller, and a loop that reads until a set time
    // would spin.
    if (wait > 0ms) std::this_thread::sleep_for(std::min(wait, 5ms));
    return false;
  }
  if (::poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait.count())) <= 0) return false;
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    const short events = fds[i].revents;
    if (events == 0) continue;
    const int fd = fds[i].fd;
    if ((events & POLLOUT) != 0 && fd == input_ && !pending_.empty()) {
      // At most a pipe's atomic size, which poll has said there is room for.
      const std::size_t size = std::min<std::size_t>(pending_.size(), PIPE_BUF);
      // The constructor ignores SIGPIPE, so a reader that has gone shows as EPIPE here. A short
      // write leaves the rest in pending_ for the next round.
      const ssize_t put = ::write(fd, pending_.data(), size);
      if (put > 0) {
        pending_.erase(0, static_cast<std::size_t>(put));
        moved = true;
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        pending_.clear();  // the child has closed its input: nothing more is taken
        if (!terminal_) close_fd(input_);
      }
      if (pending_.empty() && close_input_when_fed_ && !terminal_) close_fd(input_);
    }
    // A hang-up can arrive with data still buffered, so it is answered by a read; only a read of
    // nothing or a lasting error closes the stream.
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && (fd == out_ || fd == err_)) {
      char buffer[65536];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (fd == out_ ? out : err).append(buffer, static_cast<std::size_t>(got));
        moved = true;
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The end (a terminal's slave side gone reads as EIO).
        if (terminal_) {
          pending_.clear();
          // Dropped without a close, as the close of out_ below ends the shared descriptor.
          input_ = -1;
        }
        close_fd(fd == out_ ? out_ : err_);
        moved = true;
      }
    }
  }
  return moved;
}

// True means the bytes were handed over, not that the child read them. It is also the result when
// the child closes its input midway, as pump then discards the rest; false means bytes were left
// at the limit or there was no open input.
bool process::type(std::string_view bytes, std::chrono::milliseconds limit) {
  pending_.append(bytes);
  const auto end = clock::now() + limit;
  while (!pending_.empty() && input_ >= 0 && clock::now() < end) pump(left_until(end));
  return pending_.empty();
}

void process::close_input() {
  if (terminal_) {
    // The terminal hangs up: its master side goes, and with it the output.
    pending_.clear();
    input_ = -1;
    close_fd(out_);
    return;
  }
  // With bytes still pending the close is only noted, and pump carries it out after the last of
  // them.
  close_input_when_fed_ = true;
  if (pending_.empty()) close_fd(input_);
}

void process::close_output_reader() {
  // On a terminal the same descriptor carries the input, so it stays open.
  if (!terminal_) close_fd(out_);
}

bool process::read_until(std::string_view text, std::chrono::milliseconds limit) {
  const auto end = clock::now() + limit;
  // The search covers all output since the start, so text that has already arrived succeeds at
  // once, and waiting twice for the same prompt does not wait for a second one.
  while (out.find(text) == std::string::npos) {
    if (clock::now() >= end || (out_ < 0 && err_ < 0)) return false;
    pump(std::min(left_until(end), 50ms));
  }
  return true;
}

bool process::read_some(std::chrono::milliseconds quiet) { return pump(quiet); }

void process::signal(int number) {
  // Once the child is reaped its number may belong to another process.
  if (!reaped_) ::kill(pid_, number);
}

void process::interrupt() { signal(SIGINT); }

// The status is kept, so a second call returns it again. A child killed at the limit gives -1,
// which decode cannot produce.
int process::finish(std::chrono::milliseconds limit) {
  if (reaped_) return status_;
  const auto end = clock::now() + limit;
  // Closing a terminal would hang it up and lose the output still to come, so there the child has
  // to end by itself or by a typed ^D.
  if (!terminal_) close_input();
  // Output is drained before the wait, since a child blocked on a full pipe would never exit.
  while ((out_ >= 0 || err_ >= 0 || (input_ >= 0 && !pending_.empty())) && clock::now() < end) {
    pump(std::min(left_until(end), 100ms));
  }
  if (!terminal_) close_fd(input_);
  for (;;) {
    int status = 0;
    // Asked before the clock is checked, so a child that has ended keeps its real status even if
    // draining used up the limit.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      status_ = decode(status);
      return status_;
    }
    if (clock::now() >= end) break;
    std::this_thread::sleep_for(2ms);
  }
  // Still running after the limit: it hangs.
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = -1;
  return status_;
}

program_run run(const launch& how, std::string_view input, std::chrono::milliseconds limit) {
  process child(how);
  const auto start = clock::now();
  if (!input.empty()) child.type(input, limit);
  // Typing and ending share one limit: if typing took 2 of 5 seconds, finish gets 3.
  const int status = child.finish(left_until(start + limit));
  return {std::move(child.out), std::move(child.err), status};
}

program_run run_program(std::string_view input) { return run(launch::of(program_path()), input); }

// Replays the bytes as a screen shows them. A carriage return goes back to column 0 and later
// characters overwrite, so "ab\rc" gives "cb". A line feed keeps the column, so "ab\ncd" gives
// "ab" and then "cd" behind two spaces.
std::vector<std::string> screen_of(std::string_view terminal_bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : terminal_bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

}  // namespace tetrachoric::inline v2::testing_support
