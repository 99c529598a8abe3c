// tetrachoric-matrix's output and its ending, through the real binary:
// what -o does to what is already there, what a signal leaves behind, and
// the exit status a signal gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/run_command.h"
#include "support/run_program.h"

namespace tetrachoric::inline v2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::launch;
using testing_support::output_kind;
using testing_support::process;
using testing_support::run_command;

const std::string kProgram = TETRACHORIC_MATRIX_BINARY;
const std::string kData = "x,y\n0,1\n1,0\n1,1\n0,0\n1,1\n";
// What the program writes for kData (r of the table 2 1 1 2, by the
// tetrachoric approximation's exact root: cos(pi / (1 + sqrt(4)))).
std::string matrix_of_data() {
  const auto run = run_command(kProgram, {"-q"}, kData);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out;
}

struct scratch_dir {
  fs::path path;
  scratch_dir() {
    path = fs::temp_directory_path() /
           ("tetrachoric-matrix-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~scratch_dir() { fs::remove_all(path); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }
};

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(OutputFile, WhatIsNotARegularFileIsWrittenInPlaceAndALinkFollowed) {
  scratch_dir dir;
  const std::string expected = matrix_of_data();

  // A FIFO stays a FIFO, and its reader gets the matrix.
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto run = run_command(kProgram, {"-q", "-o", fifo.string()}, kData);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  char buffer[4096];
  const ssize_t n = read(reader, buffer, sizeof buffer);
  close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), expected);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

  // A symbolic link stays a link; its target gets the matrix and keeps its
  // mode.
  const fs::path target = dir.path / "target.csv", link = dir.path / "link.csv";
  std::ofstream(target) << "old\n";
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink("target.csv", link);
  run = run_command(kProgram, {"-q", "-o", link.string()}, kData);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(contents(target), expected);
  EXPECT_EQ(mode_of(target), 0640u);

  // A socket of the file system gets the matrix through a connection.
  const fs::path socket_path = dir.path / "socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::string received;
  std::thread taker([&] {
    const int connection = accept(listener, nullptr, nullptr);
    char bytes[4096];
    for (ssize_t got; connection >= 0 && (got = read(connection, bytes, sizeof bytes)) > 0;)
      received.append(bytes, static_cast<std::size_t>(got));
    if (connection >= 0) close(connection);
  });
  run = run_command(kProgram, {"-q", "-o", socket_path.string()}, kData);
  taker.join();
  close(listener);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket_path)));

  // A character device (the null device's numbers) stays a device; only
  // root may make one.
  if (geteuid() == 0) {
    const fs::path device = dir.path / "null";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    run = run_command(kProgram, {"-q", "-o", device.string()}, kData);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
  }
  EXPECT_EQ(dir.entries(), geteuid() == 0 ? 5u : 4u);  // no temporary left
}

TEST(OutputFile, ANewFileGetsTheUmasksModeAndALongNameFits) {
  scratch_dir dir;
  const mode_t old_mask = umask(022);
  // 254 bytes: a valid name, whose temporary name must be cut to fit.
  const fs::path file = dir.path / std::string(254, 'n');
  const auto run = run_command(kProgram, {"-q", "-o", file.string()}, kData);
  umask(old_mask);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(contents(file), matrix_of_data());
  EXPECT_EQ(mode_of(file), 0644u);  // -rw-r--r--
  EXPECT_EQ(dir.entries(), 1u);
}

// A close that fails (the program built with a close that reports EIO for
// the temporary file): the old file stays, and no temporary either.
TEST(OutputFile, ACloseThatFailsKeepsTheOldFile) {
  scratch_dir dir;
  const fs::path file = dir.path / "out.csv";
  std::ofstream(file) << "old\n";
  launch how = launch::of(TETRACHORIC_MATRIX_FAILING_CLOSE_BINARY, {"-q", "-o", file.string()});
  how.environment = {{"TETRACHORIC_FAILING_CLOSE", (dir.path / "out.csv.").string()}};
  const auto run = testing_support::run(how, kData);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "tetrachoric-matrix: cannot write " + file.string() + ": Input/output error\n");
  EXPECT_EQ(contents(file), "old\n");
  EXPECT_EQ(dir.entries(), 1u);
}

TEST(Descriptors, AClosedStandardErrorIsNotTakenByTheOutputFile) {
  scratch_dir dir;
  const fs::path file = dir.path / "e.csv";
  // A constant column: a warning, which would go into the file.
  launch how = launch::of(kProgram, {"-o", file.string()});
  how.error = output_kind::closed;
  const auto run = testing_support::run(how, "x,y\n0,1\n1,1\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(contents(file), ",x,y\nx,1,NA\ny,NA,1\n");
}

// Waits until `done` holds, for up to 10 s.
template <typename Condition>
bool wait_for(process& child, Condition done) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    child.read_some(5ms);
  }
  return true;
}

TEST(Signals, EachStopsTheProgramWithItsStatusAndLeavesNoTemporaryFile) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(number));
    scratch_dir dir;
    process child(launch::of(kProgram, {"-o", (dir.path / "out.csv").string()}));
    // Standard input stays open: the program is reading, its temporary
    // file made.
    child.type("x,y\n0,1\n");
    ASSERT_TRUE(wait_for(child, [&] { return dir.entries() == 1; }));
    child.signal(number);
    EXPECT_EQ(child.finish(), 128 + number);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(dir.entries(), 0u);
  }
}

// Bytes already in a pipe cannot be taken back: a signal while the matrix
// is being written ends the program with the signal's status, which the
// pipe's reader checks.
TEST(Signals, ASignalWhileWritingToAPipeEndsWithItsStatus) {
  std::string data;
  for (int k = 0; k < 300; ++k) data += (k == 0 ? "i" : ",i") + std::to_string(k);
  data += "\n";
  for (int row = 0; row < 20; ++row) {
    for (int k = 0; k < 300; ++k) data += (k == 0 ? "" : ",") + std::to_string((row * 7 + k * 3 + row * k) % 5 < 2);
    data += "\n";
  }
  for (const int number : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    scratch_dir dir;
    // Standard output is a FIFO that is never read: the writing stops when
    // its buffer is full, well before the 44,850 rows of --long.
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    launch how = launch::of(kProgram, {"-q", "--long"});
    how.output = output_kind::file;
    how.output_path = fifo.string();
    process child(how);
    child.type(data);
    child.close_input();
    pollfd waiting{reader, POLLIN, 0};
    ASSERT_TRUE(wait_for(child, [&] { return poll(&waiting, 1, 0) == 1; }));
    std::this_thread::sleep_for(100ms);  // the pipe fills
    child.signal(number);
    EXPECT_EQ(child.finish(), 128 + number);
    close(reader);
  }
}

}  // namespace
}  // namespace tetrachoric
