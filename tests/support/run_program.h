// Runs a real program as a user's shell would, for end-to-end tests, fuzz
// checkers and any later program's tests: one fork/exec runner for all.
//
// A `process` is started from a `launch`: the command line, how each of its
// standard streams is set up, and signal dispositions.  Standard output and
// standard error are collected through pipes (or, on a pseudo-terminal, all
// that the terminal shows is collected as `out`); standard input is a pipe
// that the test feeds, or a file, or closed.  Feeding and collecting run in
// one poll loop, so a program that writes much before it reads never blocks
// on a full pipe.
//
//   process p(launch::of(program_path()));   // all three streams pipes
//   p.type("30\n");                         // queued, fed as the child reads
//   p.read_until("Cell b:  ");              // out holds every byte so far
//   p.interrupt();                          // SIGINT
//   int status = p.finish();                // 0..255, 128 + signal, or -1
//
//   program_run r = run(launch::of(path, {"--help"}), "input bytes");
//
// Exit statuses: the exit status, 128 + the signal that ended the process,
// or -1 when the time limit passed (the process is then killed).  The
// runner ignores SIGPIPE in the test process, so that feeding a program
// that has ended fails instead of killing the test; the child gets the
// default disposition back before exec.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tetrachoric::inline v2::testing_support {

using namespace std::chrono_literals;

// The program under test: $TETRACHORIC_BINARY, set by the test registration.
std::string program_path();

// Standard input of the child.
enum class input_kind {
  pipe,    // fed by process::type, ended by process::close_input
  closed,  // descriptor 0 not open at all
  file,    // launch::input_path opened read-only (a file, /dev/null, a directory)
};

// Standard output (and, with error_kind, standard error) of the child.
enum class output_kind {
  pipe,         // collected into process::out (err)
  closed,       // the descriptor not open at all
  file,         // launch::output_path opened write-only (/dev/full, /dev/null)
  broken_pipe,  // a pipe whose reader has already gone
  descriptor,   // launch::error_fd (standard error only): a pipe the test owns
  terminal,     // (standard error only) a pseudo-terminal of its own, with the
                // system's default settings, collected into process::err: what
                // a person sees of a command whose output is redirected
};

struct launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  input_kind input = input_kind::pipe;
  std::string input_path;
  output_kind output = output_kind::pipe;
  std::string output_path;
  output_kind error = output_kind::pipe;  // pipe, closed, file (error_path), descriptor, terminal
  std::string error_path;
  int error_fd = -1;
  // All three streams on one pseudo-terminal, with the given line
  // discipline (default: a cooked, echoing terminal as a shell leaves it);
  // the input/output settings above are then unused.  `out` collects what
  // the terminal shows; type() is what the person types, close_input() hangs
  // the terminal up.
  bool terminal = false;
  bool ignore_hang_up = false;  // SIGHUP ignored in the child, as under nohup
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced

  static launch of(std::string program, std::initializer_list<std::string> arguments = {});
  static launch of(std::string program, const std::vector<std::string>& arguments);
  static launch on_terminal(std::string program);
};

class process {
 public:
  explicit process(const launch& how);
  ~process();  // kills and reaps a child that is still running
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  // Queues bytes for standard input (pipe or terminal) and feeds them while
  // collecting output, until all are taken or `limit` passes (false).
  bool type(std::string_view bytes, std::chrono::milliseconds limit = 10s);
  // Ends standard input once the queued bytes are fed (on a terminal: hangs
  // it up).
  void close_input();
  // Stops collecting standard output: the child's next write finds a pipe
  // without a reader.
  void close_output_reader();
  // Collects until `text` occurs in `out` (true) or `limit` passes (false).
  bool read_until(std::string_view text, std::chrono::milliseconds limit = 10s);
  // Collects for up to `quiet`: true when anything arrived.
  bool read_some(std::chrono::milliseconds quiet);
  void signal(int number);
  void interrupt();  // SIGINT, the break key
  // Feeds what is queued, closes standard input, collects both outputs to
  // their end and reaps the child: its status as above, -1 after `limit`.
  int finish(std::chrono::milliseconds limit = 20s);

  pid_t pid() const noexcept { return pid_; }

  std::string out;  // every byte of standard output (or of the terminal)
  std::string err;  // every byte of standard error

 private:
  bool pump(std::chrono::milliseconds wait);  // one poll round: true if anything moved
  void close_fd(int& fd);

  pid_t pid_ = -1;
  int input_ = -1, out_ = -1, err_ = -1;
  bool terminal_ = false;
  bool close_input_when_fed_ = false;
  std::string pending_;  // queued input not yet taken
  bool reaped_ = false;
  int status_ = -1;
};

struct program_run {
  std::string out;  // every byte of standard output
  std::string err;  // every byte of standard error
  int exit_status;  // as process::finish
};

// Starts `how`, feeds `input` and closes standard input, then finishes.
program_run run(const launch& how, std::string_view input, std::chrono::milliseconds limit = 20s);

// The program under test with `input` on a pipe and both outputs collected.
program_run run_program(std::string_view input);

// The program under test as a person sees it: what the terminal shows, an
// assumed empty screen rebuilt line by line (CR to column 0, LF down a line).
std::vector<std::string> screen_of(std::string_view terminal_bytes);

}  // namespace tetrachoric::inline v2::testing_support
