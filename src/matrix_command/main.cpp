// tetrachoric-matrix: the tetrachoric and polychoric correlation matrix of
// the binary and ordinal items of a CSV or TSV file.  Exit status 0 on success, 1 for a fault of
// the data or of the input and output, 2 for a fault of the command line;
// after a signal (INT, TERM, HUP, and PIPE with -o) the program ends by
// that signal once its temporary file is gone.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <pthread.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/moments.hpp>
#include <tetrachoric/ordinal.hpp>
#include <thread>
#include <unistd.h>

#include "matrix_command/csv_reader.h"
#include "matrix_command/item_reader.h"
#include "matrix_command/matrix_writer.h"
#include "matrix_command/message_text.h"
#include "matrix_command/moments_output.h"
#include "matrix_command/output_file.h"
#include "matrix_command/progress_display.h"

namespace {

using namespace tetrachoric;

constexpr int kDataFault = 1;
constexpr int kUsageFault = 2;

// The signal that asks the program to stop, 0 until one comes.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void on_interrupt(int number) { interrupted = number; }

// Without SA_RESTART, so that a read waiting on a terminal or a pipe
// returns at once with EINTR.  A hang-up is an interrupt like the others.
// A reader of standard output that goes away (| head) ends the program
// quietly, as it ends any filter, even when the parent ignored the signal;
// with -o, SIGPIPE (from a FIFO's reader, or sent) is an interrupt too,
// so that no temporary file stays behind.
void catch_interrupts(bool output_to_file) {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  if (output_to_file)
    sigaction(SIGPIPE, &action, nullptr);
  else
    signal(SIGPIPE, SIG_DFL);
}

// Ends the program as the signal that stopped it would have, once what it
// made is gone: the parent sees the signal (a shell's 128 + its number).
[[noreturn]] void end_by(int number) {
  std::fflush(stderr);
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
  _exit(128 + number);  // a signal that does not end the process by default
}

struct interrupt {};  // thrown to unwind when `interrupted` is set

void poll_interrupt() {
  if (interrupted) throw interrupt{};
}

struct settings {
  std::string file = "-";
  std::string output = "-";
  std::string item_thresholds;  // the file of the items' thresholds, if asked
  std::string input_format = "auto", output_format;
  bool no_header = false;
  std::vector<std::string> columns, missing, levels;
  bool binary = false;
  std::size_t max_categories = 10;
  bool se = false, long_form = false, quiet = false, timings = false;
  std::string moments;  // --moments DIR
  bool gamma_diagonal = false;
  bool interval = false;
  double level = 0.95;
  matrix_options options;
};

bool ends_with(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// auto: a .tsv or .tab file is TSV, a .csv file CSV; otherwise the first
// line decides (more tabs than commas: TSV).
char input_delimiter(const settings& s) {
  if (s.input_format == "csv") return ',';
  if (s.input_format == "tsv") return '\t';
  if (ends_with(s.file, ".tsv") || ends_with(s.file, ".tab")) return '\t';
  if (ends_with(s.file, ".csv")) return ',';
  return 0;  // decided from the first line
}

// --help and --version: their text written, or exit 1 (> /dev/full).
int standard_output_written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "tetrachoric-matrix: cannot write standard output: %s\n", std::strerror(errno));
  return kDataFault;
}

// The entries of list options, split here rather than by the parser: an
// option with a delimiter takes the arguments after it into its list
// (--missing 9 data.csv would read standard input), and a value that is
// the delimiter alone made it take every later argument.
std::vector<std::string> split_at_commas(const std::vector<std::string>& given) {
  std::vector<std::string> entries;
  for (const std::string& list : given)
    for (std::size_t begin = 0;;) {
      const std::size_t comma = list.find(',', begin);
      entries.push_back(list.substr(begin, comma - begin));
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
  return entries;
}

// --levels NAME=v1,v2,...: the name, and the values (split at commas).
// The name ends at the last "=" before the first comma: a name may hold
// "=", a value may not hold a comma.
bool parse_levels(const std::string& given,
                  std::vector<std::pair<std::string, std::vector<std::string>>>& levels) {
  const std::size_t equals = given.rfind('=', given.find(','));
  if (equals == std::string::npos || equals == 0) return false;
  levels.emplace_back(given.substr(0, equals), split_at_commas({given.substr(equals + 1)}));
  return true;
}

std::string shown_name(const std::string& file) { return file == "-" ? "<stdin>" : file; }

// The names of the ordinal items for the summary: the first few, and how
// many more.
std::string ordinal_names(const std::vector<std::string>& names, const std::vector<int>& categories) {
  constexpr std::size_t kNamed = 10;
  std::size_t count = 0;
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (categories[k] > 2 && count++ < kNamed)
      text += (count == 1 ? "" : ", ") + shown_text(names[k]);
  if (count > kNamed) text += " and " + std::to_string(count - kNamed) + " more";
  return std::to_string(count) + (count == 1 ? " ordinal item: " : " ordinal items: ") + text;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int run(const settings& s) {
  const std::string name = shown_name(s.file);
  int fd = STDIN_FILENO;
  std::size_t total_bytes = 0;
  if (s.file != "-") {
    fd = open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "%s: cannot open: %s\n", name.c_str(), std::strerror(errno));
      return kDataFault;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) total_bytes = static_cast<std::size_t>(st.st_size);
  }

  // The parallel library starts and makes its worker threads on a thread of
  // its own while the input is read: that takes about 3 ms here, as long as
  // all the rest of the work on 100 items.
  std::jthread warm_up([threads = s.options.threads] {
    tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads));
    arena.execute([&] {
      tbb::parallel_for(0, arena.max_concurrency(), [](int) {}, tbb::simple_partitioner());
    });
  });

  progress_display display(!s.quiet);
  auto phase_start = std::chrono::steady_clock::now();
  double read_seconds = 0, count_seconds = 0, estimate_seconds = 0, write_seconds = 0;

  // The first bytes are read ahead when the delimiter is to be sniffed.
  std::string ahead;
  char delimiter = input_delimiter(s);
  auto read_bytes = [&](char* buffer, std::size_t size) -> std::size_t {
    for (;;) {
      poll_interrupt();
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      throw input_error({0, 0}, std::string("cannot read: ") + std::strerror(errno));
    }
  };
  if (delimiter == 0) delimiter = sniffed_delimiter(read_bytes, ahead);
  std::size_t ahead_used = 0;
  csv_reader reader(
      [&](char* buffer, std::size_t size) -> std::size_t {
        if (ahead_used < ahead.size()) {
          const std::size_t n = std::min(size, ahead.size() - ahead_used);
          std::memcpy(buffer, ahead.data() + ahead_used, n);
          ahead_used += n;
          return n;
        }
        return read_bytes(buffer, size);
      },
      delimiter);

  // The output is opened first, so that an unwritable destination is
  // known before the work; it is only renamed into place at the end.
  output_file out(s.output);
  out.set_poll(poll_interrupt);
  std::optional<moments_directory> moments_out;
  if (!s.moments.empty()) moments_out.emplace(s.moments);
  std::unique_ptr<output_file> thresholds_out;
  if (!s.item_thresholds.empty()) {
    thresholds_out = std::make_unique<output_file>(s.item_thresholds);
    thresholds_out->set_poll(poll_interrupt);
  }

  item_read_options read_options;
  read_options.header = !s.no_header;
  read_options.columns = s.columns;
  read_options.missing = s.missing;
  read_options.binary = s.binary;
  read_options.max_categories = s.max_categories;
  for (const std::string& given : s.levels) parse_levels(given, read_options.levels);
  read_options.threads = s.options.threads;
  read_options.progress = [&](std::size_t rows, std::size_t bytes) {
    poll_interrupt();
    display.reading(rows, bytes, total_bytes);
    return true;
  };
  items_read items;
  try {
    items = read_items(reader, read_options);
  } catch (const input_error& e) {
    display.clear();
    if (e.position.line == 0)
      std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    else
      std::fprintf(stderr, "%s:%zu:%zu: %s\n", name.c_str(), e.position.line, e.position.column,
                   e.what());
    return kDataFault;
  } catch (const column_choice_error& e) {
    display.clear();
    std::fprintf(stderr, "tetrachoric-matrix: %s\n", e.what());
    return kUsageFault;
  }
  if (fd != STDIN_FILENO) close(fd);
  read_seconds = seconds_since(phase_start);
  display.clear();

  const std::size_t m = items.names.size();
  if (!s.quiet)
    for (std::size_t k = 0; k < m; ++k)
      if (const std::vector<std::string>& found = items.values[k].categories; found.size() < 2)
        std::fprintf(stderr, "%s: warning: column %s has %s: its pairs have no estimate\n",
                     name.c_str(), shown_text(items.names[k]).c_str(),
                     found.empty() ? "no values"
                                   : ("one value only (" + shown_text(found[0]) + ")").c_str());
  if (m < 2) {
    std::fprintf(stderr, "%s:%zu:%zu: no pair to estimate: %zu item%s\n", name.c_str(),
                 items.header_end.line, items.header_end.column, m, m == 1 ? "" : "s");
    return kDataFault;
  }

  if (moments_out) {
    moments_out->set_poll(poll_interrupt);
    moments_request request{name, items.names, s.quiet, s.timings, read_seconds, {}};
    request.options.diagonal_only = s.gamma_diagonal;
    request.options.threads = s.options.threads;
    request.options.progress = [&](const progress& p) {
      display.working(p);
      return !interrupted;
    };
    return items.ordinal
               ? write_moments(*moments_out, request, std::move(items.ordinal_items), display)
               : write_moments(*moments_out, request, std::move(items.data), display);
  }

  matrix_options options = s.options;
  std::vector<int> categories;  // of ordinal items
  if (items.ordinal) {
    categories.resize(m);
    for (std::size_t k = 0; k < m; ++k) categories[k] = items.ordinal_items.categories(k);
    if (check(options, categories) != status::ok) {
      std::fprintf(stderr, "tetrachoric-matrix: %s\nRun tetrachoric-matrix --help for the options.\n",
                   check_message(options, categories));
      return kUsageFault;
    }
  }
  options.smooth = false;  // below, once the pairs are known
  options.progress = [&](const progress& p) {
    display.working(p);
    return !interrupted;
  };
  // Everything is computed before the first byte goes out: a fault, or
  // memory too small for the pairs, leaves standard output empty.  Pairs
  // whose counts and correlations alone pass the memory and swap are
  // refused before they are asked for: with memory overcommitted, the
  // allocation would succeed and the system end the process later.
  auto too_many = [&] {
    display.clear();
    std::fprintf(stderr, "%s: too many items for the memory: %s items make %s pairs\n", name.c_str(),
                 grouped(m).c_str(), grouped(m * (m - 1) / 2).c_str());
    return kDataFault;
  };
  struct sysinfo memory {};
  if (sysinfo(&memory) == 0 &&
      static_cast<double>(m) * static_cast<double>(m - 1) / 2 * (sizeof(cell_counts) + sizeof(double)) >
          (static_cast<double>(memory.totalram) + static_cast<double>(memory.totalswap)) * memory.mem_unit)
    return too_many();
  pair_counts counts;
  ordinal_counts ordinal;
  matrix_result result;
  try {
    phase_start = std::chrono::steady_clock::now();
    if (items.ordinal && !s.long_form) {
      // No table is written: each tile of pairs is estimated as soon as it
      // is counted, and the counting's time is in the estimating's.
      options.smooth = s.options.smooth;
      result = estimate_matrix(items.ordinal_items, options);
      items.ordinal_items = ordinal_data();
    } else {
      if (items.ordinal) {
        ordinal = count_pairs(items.ordinal_items, options);
        items.ordinal_items = ordinal_data();  // the planes are no longer needed
      } else {
        counts = count_pairs(items.data, options);
        items.data = binary_data();  // the bits are no longer needed
      }
      count_seconds = seconds_since(phase_start);
      phase_start = std::chrono::steady_clock::now();
      options.smooth = s.options.smooth;
      result = items.ordinal ? estimate_matrix(ordinal, options) : estimate_matrix(counts, options);
    }
    estimate_seconds = seconds_since(phase_start);
  } catch (const std::bad_alloc&) {
    return too_many();
  }
  display.clear();

  std::map<std::string, std::size_t> failures;
  for (const status st : result.state)
    if (st != status::ok) ++failures[to_string(st)];
  const std::size_t failed = result.state.size() - result.estimated();
  if (result.smoothing == smoothing::not_possible) {
    // The place: the first pair without an estimate.
    std::size_t p = 0;
    while (p < result.state.size() && result.state[p] == status::ok) ++p;
    std::size_t i = 0, j = 1;
    for (std::size_t k = 0; k < p; ++k)
      if (++j == m) j = ++i + 1;
    std::fprintf(stderr,
                 "%s: cannot smooth: %zu pair%s without an estimate, the first %s and %s (%s; see --long)\n",
                 name.c_str(), failed, failed == 1 ? " is" : "s are", shown_text(items.names[i]).c_str(),
                 shown_text(items.names[j]).c_str(), p < result.state.size() ? to_string(result.state[p]) : "");
    return kDataFault;
  }
  if (result.smoothing == smoothing::failed) {
    std::fprintf(stderr, "%s: cannot smooth: the eigen-decomposition did not converge\n",
                 name.c_str());
    return kDataFault;
  }

  phase_start = std::chrono::steady_clock::now();
  const char out_delimiter =
      s.output_format.empty() ? delimiter : (s.output_format == "tsv" ? '\t' : ',');
  if (s.long_form)
    write_long(out, out_delimiter,
               {items.names, result, items.ordinal ? nullptr : &counts,
                items.ordinal ? &ordinal : nullptr, options.interval},
               s.options.threads, poll_interrupt);
  else if (s.se)
    write_square(out, out_delimiter, items.names, result.se, "0", s.options.threads, poll_interrupt);
  else
    write_square(out, out_delimiter, items.names, s.options.smooth ? result.r_smoothed : result.r,
                 "1", s.options.threads, poll_interrupt);
  if (thresholds_out) {
    write_item_thresholds(*thresholds_out, out_delimiter, items.names, result);
    thresholds_out->commit();
  }
  out.commit();
  write_seconds = seconds_since(phase_start);

  if (!s.quiet) {
    std::string line = std::to_string(result.estimated()) + " of " + std::to_string(result.state.size()) +
                       " pairs estimated";
    if (failed > 0) {
      line += "; " + std::to_string(failed) + " without an estimate:";
      bool first = true;
      for (const auto& [state, count] : failures) {
        line += (first ? " " : ", ") + std::to_string(count) + " " + state;
        first = false;
      }
    }
    if (items.ordinal) line += "; " + ordinal_names(items.names, categories);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (result.smoothing == smoothing::clipped || result.smoothing == smoothing::unchanged)
      std::fprintf(stderr, "smoothing: %s; smallest eigenvalue %.6g before, %.6g after\n",
                   result.smoothing == smoothing::clipped ? "eigenvalues clipped"
                                                          : "already positive definite",
                   result.smallest_eigenvalue_before, result.smallest_eigenvalue_after);
  }
  if (s.timings) {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr,
                 "timings: reading %.3f s, counting %.3f s, estimating %.3f s, writing %.3f s; "
                 "peak memory %.1f MB\n",
                 read_seconds, count_seconds, estimate_seconds, write_seconds,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  return 0;
}

// The names of an enum's values as CLI11 takes its choices, and as the
// help shows them: the default first, then the others in their order.
template <class Enum, std::size_t N>
std::map<std::string, Enum> choices_of(const std::array<Enum, N>& values) {
  std::map<std::string, Enum> named;
  for (const Enum v : values) named.emplace(to_string(v), v);
  return named;
}

template <class Enum, std::size_t N>
std::string choice_text(const std::array<Enum, N>& values, Enum default_value) {
  std::string text = to_string(default_value);
  for (const Enum v : values)
    if (v != default_value) text += std::string("|") + to_string(v);
  return text;
}

int usage_fault(const std::string& message) {
  std::fprintf(stderr, "tetrachoric-matrix: %s\nRun tetrachoric-matrix --help for the options.\n",
               message.c_str());
  return kUsageFault;
}

}  // namespace

int main(int argc, char** argv) {
  // A descriptor of 0 to 2 that the parent left closed is opened on
  // /dev/null: the next file opened would otherwise take its number, and
  // a warning meant for standard error would go into the output file.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      return kDataFault;
  settings s;
  CLI::App app{
      "Tetrachoric correlation matrix of the binary items of a CSV or TSV file: one column per "
      "item, one row per respondent, a header row of item names first.",
      "tetrachoric-matrix"};
  app.set_version_flag("--version", std::string("tetrachoric-matrix ") + TETRACHORIC_VERSION);
  app.add_option("FILE", s.file, "input file; - or none for standard input");
  auto* output = app.add_option("-o,--output", s.output, "output file (default: standard output)");
  auto* item_thresholds = app.add_option("--item-thresholds", s.item_thresholds,
                 "also write each item's thresholds to this file: item, k, threshold, label (item|tk)")
      ->option_text("FILE");
  app.add_option("--input-format", s.input_format, "csv, tsv, or auto (the default: by the file's ending or its first line)")
      ->check(CLI::IsMember({"auto", "csv", "tsv"}))
      ->option_text("auto|csv|tsv");
  auto* output_format = app.add_option("--output-format", s.output_format, "csv or tsv (default: as the input)")
      ->check(CLI::IsMember({"csv", "tsv"}))
      ->option_text("csv|tsv");
  app.add_flag("--no-header", s.no_header, "the first row is data; items are named V1, V2, ...");
  app.add_option("--columns", s.columns, "items to use, by name or position from 1, comma-separated")
      ->allow_extra_args(false);
  app.add_option("--missing", s.missing,
                 "more values that mean missing, comma-separated (empty, NA, NaN and . always do)")
      ->allow_extra_args(false);
  app.add_flag("--binary", s.binary, "every item binary: a third value in a column is an error");
  app.add_option("--levels", s.levels,
                 "the values of column NAME in their order, comma-separated (for text values; "
                 "numbers outside them are an error); may be repeated")
      ->allow_extra_args(false)
      ->option_text("NAME=V1,V2,...");
  app.add_option("--max-categories", s.max_categories,
                 "the most values of a column without --levels (default 10): more look continuous")
      ->check(CLI::Range(std::size_t{2}, std::size_t{32}))
      ->option_text("K");
  auto* se = app.add_flag("--se", s.se, "write the matrix of standard errors");
  auto* long_form =
      app.add_flag("--long", s.long_form, "write one row per pair with its counts and estimates")
          ->excludes(se);
  app.add_flag("--fit", s.options.fit,
               "with --long: also se_known_thresholds and the fit of bivariate normality (g2, "
               "fit_df, fit_p_value)")
      ->needs(long_form);
  auto* interval =
      app.add_flag("--interval", s.interval,
                   "with --long: also each pair's profile-likelihood confidence interval (lower, "
                   "upper, interval_method)")
          ->needs(long_form);
  app.add_option("--level", s.level, "the confidence level of --interval (default 0.95)")
      ->needs(interval)
      ->option_text("L");
  const matrix_options defaults;
  app.add_option("--algorithm", s.options.algorithm,
                 "exact (the root to double precision, the default) or classic (the tetrachoric program's)")
      ->transform(CLI::CheckedTransformer(choices_of(all_algorithms)))
      ->option_text(choice_text(all_algorithms, defaults.algorithm));
  app.add_option("--zero-cells", s.options.zero_cells,
                 "keep_margins (the half unit that keeps every margin, the default) or replace "
                 "(--zero-cell-value in each empty cell)")
      ->transform(CLI::CheckedTransformer(choices_of(all_zero_cells)))
      ->option_text(choice_text(all_zero_cells, defaults.zero_cells));
  // Given or not: the library refuses a value without replace.
  double zero_cell_value = default_zero_cell_value;
  auto* zero_cell_option =
      app.add_option("--zero-cell-value", zero_cell_value,
                     "the value of an empty cell with --zero-cells replace (default 0.5)")
          ->option_text("X");
  app.add_option("--thresholds", s.options.thresholds,
                 "pairwise (from each pair's table, the default) or global (from all of an item's responses)")
      ->transform(CLI::CheckedTransformer(choices_of(all_thresholds)))
      ->option_text(choice_text(all_thresholds, defaults.thresholds));
  app.add_flag("--smooth", s.options.smooth,
               "smooth the matrix to the nearest positive semi-definite one (eigenvalue clipping)");
  app.add_option("--threads", s.options.threads, "threads to use (default: all cores)")
      ->check(CLI::Range(1u, 4096u))
      ->option_text("N");
  auto* moments_option =
      app.add_option("--moments", s.moments,
                     "write the thresholds, the correlations and their asymptotic covariance "
                     "matrix Gamma of the complete rows, for a WLSMV fit, into the new directory DIR")
          ->option_text("DIR")
          ->excludes(se)
          ->excludes(long_form)
          ->excludes(output)
          ->excludes(output_format)
          ->excludes(item_thresholds);
  app.add_flag("--gamma-diagonal", s.gamma_diagonal, "with --moments, Gamma's diagonal alone")
      ->needs(moments_option);
  app.add_flag("-q,--quiet", s.quiet, "no progress bar, warnings or summary");
  app.add_flag("--timings", s.timings, "report the time of each phase and the peak memory");

  // Arguments that fit no option are collected, not refused by the
  // parser, so that the message names an unknown option rather than the
  // argument after it (--bootstrap 100 data.csv: not "data.csv").
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return standard_output_written();
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", app.version().c_str());
    return standard_output_written();
  } catch (const CLI::ParseError& e) {
    return usage_fault(e.what());
  }
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& a) {
      return a.size() > 1 && a[0] == '-';
    });
    if (option != extras.end())
      return usage_fault("unknown option " + option->substr(0, option->find('=')));
    return usage_fault("unexpected argument " + shown_text(extras[0]) + " (one FILE at most)");
  }
  s.columns = split_at_commas(s.columns);
  s.missing = split_at_commas(s.missing);
  {
    std::vector<std::pair<std::string, std::vector<std::string>>> levels;
    for (const std::string& given : s.levels)
      if (!parse_levels(given, levels))
        return usage_fault("--levels: " + shown_text(given) + " is not NAME=V1,V2,...");
  }
  // Both outputs are renamed into place at the end: onto one file, the
  // matrix would replace the thresholds.
  if (!s.item_thresholds.empty() &&
      (s.item_thresholds == s.output || (s.item_thresholds == "-" && s.output.empty())))
    return usage_fault("--item-thresholds and the matrix go to one file: " + shown_text(s.item_thresholds));
  if (s.interval) {
    if (!(s.level > 0 && s.level < 1)) return usage_fault("--level: must lie between 0 and 1");
    s.options.interval_level = s.level;
  }
  // More threads than the cores run no faster, and the parallel library
  // warns on standard error when asked for more workers than it keeps.
  const auto cores = static_cast<unsigned>(tbb::info::default_concurrency());
  if (s.options.threads > cores) s.options.threads = cores;
  if (zero_cell_option->count() > 0) s.options.zero_cell_value = zero_cell_value;
  if (check(s.options) != status::ok) return usage_fault(check_message(s.options));
  if (!s.moments.empty() && check(s.options, moments_options{}) != status::ok)
    return usage_fault(check_message(s.options, moments_options{}));

  catch_interrupts((s.output != "-" && !s.output.empty()) || !s.moments.empty());
  try {
    // A signal after the last byte was written ends nothing: the output
    // is whole.
    return run(s);
  } catch (const interrupt&) {
  } catch (const cancelled&) {
  } catch (const input_error& e) {
    if (interrupted) end_by(interrupted);
    std::fprintf(stderr, "%s: %s\n", shown_name(s.file).c_str(), e.what());
    return kDataFault;
  } catch (const std::exception& e) {
    // An output_error among them.  A write or an open that a signal broke
    // off reports the signal, not the error.
    if (interrupted) end_by(interrupted);
    std::fprintf(stderr, "tetrachoric-matrix: %s\n", e.what());
    return kDataFault;
  }
  end_by(interrupted != 0 ? interrupted : SIGINT);
}
