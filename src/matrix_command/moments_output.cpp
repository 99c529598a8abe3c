// Writing --moments DIR.  Each file goes through output_file inside a
// directory made by mkdtemp beside DIR, which is renamed to DIR at the
// end: rename(2) replaces an empty directory atomically and refuses a
// full one, so an existing DIR is accepted only when empty, and checked
// before the work.
#include "matrix_command/moments_output.h"

#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include "matrix_command/matrix_writer.h"
#include "matrix_command/message_text.h"
#include "matrix_command/output_file.h"

namespace tetrachoric::inline v2 {
namespace {

// What write_moments returns when the data or their size allow no result; success returns 0.
// Failures to write leave as output_error instead.
constexpr int kDataFault = 1;

// "out//" becomes "out", while a lone "/" stays. The constructor relies on this: it takes what
// follows the last slash as the directory's name, which a trailing slash would leave empty.
std::string without_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Gamma's values in blocks, each as the bytes of little-endian doubles.
void write_doubles(output_file& out, const std::vector<double>& values) {
  // A block is 65536 doubles, 512 KiB, in one buffer used for all blocks. 70000 values go out as
  // 65536 and then 4464, so the last write must use count and not the buffer's size.
  constexpr std::size_t kBlock = 1 << 16;
  std::string bytes(kBlock * sizeof(double), '\0');
  for (std::size_t first = 0; first < values.size(); first += kBlock) {
    const std::size_t count = std::min(kBlock, values.size() - first);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes.data(), values.data() + first, count * sizeof(double));
    } else {
      // On other machines the bytes are taken by shifting, lowest first, so the file is the same
      // whatever the host's byte order.
      for (std::size_t k = 0; k < count; ++k) {
        std::uint64_t bits;
        std::memcpy(&bits, &values[first + k], sizeof bits);
        for (std::size_t b = 0; b < sizeof bits; ++b)
          bytes[k * sizeof bits + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
      }
    }
    out.write(std::string_view(bytes.data(), count * sizeof(double)));
  }
}

}  // namespace

moments_directory::moments_directory(std::string path) : path_(without_slashes(std::move(path))) {
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link is refused with EEXIST even when it leads to
  // an empty directory. A path that does not exist goes straight on to mkdtemp.
  if (lstat(path_.c_str(), &st) == 0) {
    std::error_code error;
    if (!S_ISDIR(st.st_mode))
      throw output_error("cannot write " + path_ + ": " + std::strerror(EEXIST));
    // On failure is_empty returns false and sets error, so a directory that cannot be read is
    // refused with its own reason, and a full one with ENOTEMPTY.
    if (!std::filesystem::is_empty(path_, error) || error)
      throw output_error("cannot write " + path_ + ": " + std::strerror(error ? error.value() : ENOTEMPTY));
  }
  // The directory's own name and six random characters, cut short as a
  // temporary file's name is.
  const std::size_t slash = path_.rfind('/');
  // The slash stays with the parent: "a/b" splits into "a/" and "b", and a plain "b" has an empty
  // parent, meaning the current directory. Being beside DIR lets the final rename work without
  // copying.
  const std::string parent = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  std::string name = path_.substr(parent.size());
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
  // With a NAME_MAX of 255, a name of 255 bytes is cut to 248 to make room for the suffix. Only
  // the temporary name is shortened; path_ keeps the full one.
  if (name.size() + kSuffix > NAME_MAX) name.resize(NAME_MAX - kSuffix);
  std::string pattern = parent + name + ".XXXXXX";
  // mkdtemp replaces the X's in pattern itself, which then holds the name created. temporary_ is
  // set only after success, so when it is not empty there is a directory to remove.
  if (mkdtemp(pattern.data()) == nullptr)
    throw output_error("cannot write " + path_ + ": " + std::strerror(errno));
  temporary_ = pattern;
}

// Removes the unfinished directory when an exception or an early return skips commit(); after a
// commit temporary_ is empty and nothing happens.
moments_directory::~moments_directory() { abandon(); }

// The error_code form keeps remove_all from throwing on a file system error, as cleanup may run
// while another exception is under way. Clearing the name makes a second call harmless, such as
// the destructor's after a failed commit.
void moments_directory::abandon() noexcept {
  if (temporary_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(temporary_, ignored);
  temporary_.clear();
}

// Everything goes into the temporary directory, so DIR is untouched until commit(). The first
// failing file throws, and the files before it go with the directory.
void moments_directory::write(const std::vector<std::string>& names, const moments_result& m,
                              unsigned threads) {
  // An item has one category more than it has thresholds: offsets 0, 1, 4 give 2 and 4 categories.
  std::vector<int> categories(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    categories[i] = static_cast<int>(m.threshold_offsets[i + 1] - m.threshold_offsets[i]) + 1;
  const std::vector<std::string> labels = statistic_labels(names, categories);
  const std::size_t thresholds = m.thresholds.size();
  // A file's faults name it inside DIR, not inside the temporary name.
  auto file = [&](const char* name, const std::function<void(output_file&)>& contents) {
    const std::string shown = path_ + "/" + name;
    try {
      output_file out(temporary_ + "/" + name);
      out.set_poll(poll_);
      contents(out);
      out.commit();
    } catch (const output_error& e) {
      std::string message = e.what();
      const std::string inside = temporary_ + "/" + name;
      // The message is changed only where it contains the temporary path; any other text is passed
      // on as it is.
      if (const std::size_t at = message.find(inside); at != std::string::npos)
        message.replace(at, inside.size(), shown);
      throw output_error(message);
    }
  };
  file("correlations.csv", [&](output_file& out) {
    write_square(out, ',', names, m.correlations, "1", threads, poll_);
  });
  file("thresholds.csv", [&](output_file& out) {
    std::string text = "item,label,threshold\n";
    // The labels begin with the thresholds in item order, so s indexes labels and m.thresholds
    // alike.
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t s = m.threshold_offsets[i]; s < m.threshold_offsets[i + 1]; ++s) {
        put_name(text, ',', names[i]);
        text += ',';
        put_name(text, ',', labels[s]);
        text += ',';
        put_number(text, m.thresholds[s]);
        text += '\n';
      }
    out.write(text);
  });
  file("n.csv", [&](output_file& out) {
    std::string text = "n,dropped\n";
    put_count(text, m.respondents);
    text += ',';
    put_count(text, m.dropped);
    text += '\n';
    out.write(text);
  });
  // The statistics in Gamma's order: labels and states as text, values
  // also in binary, since not every reader's parser rounds a decimal
  // correctly (R's is off by an ulp now and then).
  std::vector<double> values(m.thresholds);
  // Thresholds first, then correlations: the order of the labels, so that values[s] belongs to
  // labels[s] in both statistics files.
  values.insert(values.end(), m.correlations.begin(), m.correlations.end());
  file("statistics.csv", [&](output_file& out) {
    std::string text = "label,value,state\n";
    for (std::size_t s = 0; s < labels.size(); ++s) {
      put_name(text, ',', labels[s]);
      text += ',';
      put_number(text, values[s]);
      text += ',';
      // m.state covers the pairs only, so the thresholds are written as "ok" and the index is
      // shifted. With 3 binary items there are 3 thresholds, and statistic 4 reads state[1].
      text += s < thresholds ? "ok" : to_string(m.state[s - thresholds]);
      text += '\n';
    }
    out.write(text);
  });
  file("statistics.bin", [&](output_file& out) { write_doubles(out, values); });
  // The file's name tells a reader whether it holds the full matrix or the diagonal alone, since
  // the bytes carry no header.
  file(m.diagonal_only ? "gamma_diagonal.bin" : "gamma.bin",
       [&](output_file& out) { write_doubles(out, m.gamma); });
}

void moments_directory::commit() {
  // The last chance to stop: an exception here leaves temporary_ set, and the destructor removes
  // the directory.
  if (poll_) poll_();
  // umask can be read only by setting it, so the second call puts the old mask back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The error comes in by value, read from errno before abandon() can change it.
  auto fail = [&](int error) {
    abandon();
    throw output_error("cannot write " + path_ + ": " + std::strerror(error));
  };
  // mkdtemp creates the directory with mode 0700. This gives it the mode an ordinary mkdir would:
  // 0755 under a mask of 022.
  if (chmod(temporary_.c_str(), 0777 & ~mask) != 0) fail(errno);
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  temporary_.clear();
}

namespace {

std::size_t threshold_count(const binary_data& data) { return data.items(); }
// An item with K categories has K - 1 thresholds, so items of 3 and 4 categories have 5. With
// their one pair that makes 6 statistics, and a Gamma of 36 values.
std::size_t threshold_count(const ordinal_data& data) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < data.items(); ++i) count += static_cast<std::size_t>(data.categories(i) - 1);
  return count;
}

template <class Data>
int compute_and_write(moments_directory& out, const moments_request& request, Data&& data,
                      progress_display& display) {
  const char* const name = request.shown_name.c_str();
  const std::size_t m = request.names.size();
  // Gamma as a whole must fit: with memory overcommitted the allocation
  // would succeed and the system end the process later.
  const double statistics =
      static_cast<double>(threshold_count(data)) + static_cast<double>(m) * (m - 1) / 2;
  struct sysinfo memory {};
  // Shared by the check ahead of the work and the bad_alloc handler, so both report the same way.
  // The progress display is cleared first to keep it out of the message.
  auto too_many = [&] {
    display.clear();
    std::fprintf(stderr,
                 "%s: too many items for the memory: the Gamma of %s items has %s values "
                 "(--gamma-diagonal: its diagonal alone)\n",
                 name, grouped(m).c_str(),
                 grouped(static_cast<std::size_t>(statistics * statistics)).c_str());
    return kDataFault;
  };
  // The product is taken in double, where a huge item count cannot wrap around. 100 binary items
  // have 100 + 4950 = 5050 statistics, so 25,502,500 values or about 204 MB. The limit is all RAM
  // plus swap, not what is free now; if sysinfo fails, only bad_alloc remains to catch the case.
  if (!request.options.diagonal_only && sysinfo(&memory) == 0 &&
      statistics * statistics * sizeof(double) >
          (static_cast<double>(memory.totalram) + static_cast<double>(memory.totalswap)) *
              memory.mem_unit)
    return too_many();

  auto start = std::chrono::steady_clock::now();
  moments_result result;
  try {
    result = moments(data, request.options);
  } catch (const std::bad_alloc&) {
    return too_many();
  } catch (const std::invalid_argument&) {
    // The one fault of the data left: fewer than two items is refused
    // before.
    display.clear();
    std::fprintf(stderr, "%s: no row answered every item (moments use the complete rows only)\n",
                 name);
    return kDataFault;
  }
  // Assigning an empty object lets go of the input before the writing, which needs only the names
  // and the result. Nothing below may read data.
  data = std::decay_t<Data>();
  const double moments_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  display.clear();
  if (!request.quiet && result.many_dropped())
    std::fprintf(stderr,
                 "%s: warning: %s of %s rows dropped for a missing response (moments use the "
                 "complete rows only)\n",
                 name, grouped(result.dropped).c_str(),
                 grouped(result.dropped + result.respondents).c_str());

  start = std::chrono::steady_clock::now();
  // The timing covers both steps. An output_error from either passes through to the caller, and
  // the summary below is then not printed.
  out.write(request.names, result, request.options.threads);
  out.commit();
  const double write_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!request.quiet) {
    // A map keyed by the state's text lists the failures in alphabetical order, the same from run
    // to run.
    std::map<std::string, std::size_t> failures;
    std::size_t estimated = 0;
    for (const status st : result.state) {
      if (st == status::ok)
        ++estimated;
      else
        ++failures[to_string(st)];
    }
    std::string line = std::to_string(estimated) + " of " + std::to_string(result.state.size()) +
                       " pairs estimated";
    // With 8 of 10 pairs estimated the line goes on with "; 2 without an estimate:" and a count
    // for each state, separated by commas.
    if (estimated < result.state.size()) {
      line += "; " + std::to_string(result.state.size() - estimated) + " without an estimate:";
      bool first = true;
      for (const auto& [state, count] : failures) {
        line += (first ? " " : ", ") + std::to_string(count) + " " + state;
        first = false;
      }
    }
    std::fprintf(stderr, "%s; n %s\n", line.c_str(), grouped(result.respondents).c_str());
  }
  if (request.timings) {
    // Read after the writing, so the peak covers the whole run. Linux gives ru_maxrss in KiB,
    // hence the division by 1024.
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "timings: reading %.3f s, moments %.3f s, writing %.3f s; peak memory %.1f MB\n",
                 request.read_seconds, moments_seconds, write_seconds,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  return 0;
}

}  // namespace

// Takes the data by rvalue reference because the caller's object is emptied on the way; it must
// not be used for its contents afterwards.
int write_moments(moments_directory& out, const moments_request& request, binary_data&& data,
                  progress_display& display) {
  return compute_and_write(out, request, std::move(data), display);
}

int write_moments(moments_directory& out, const moments_request& request, ordinal_data&& data,
                  progress_display& display) {
  return compute_and_write(out, request, std::move(data), display);
}

}  // namespace tetrachoric
