/* The floor for the start-up benchmark: the least a process can do to hold
 * tetrachoric's dialogue for the table 30 20 10 40.  It reads four numbers
 * from standard input in chunks of 256 bytes, one line per prompt, and
 * writes the program's bytes for that table with the same write calls, one
 * per record; it computes nothing. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char buffer[256];
static size_t filled, used;

static void put(const char *text) {
  size_t size = strlen(text);
  while (size > 0) {
    ssize_t done = write(1, text, size);
    if (done <= 0) exit(4);
    text += done;
    size -= (size_t)done;
  }
}

/* One line's number, as strtod reads it. */
static double read_number(void) {
  char line[256];
  size_t length = 0;
  for (;;) {
    if (used == filled) {
      ssize_t got = read(0, buffer, sizeof buffer);
      if (got <= 0) exit(4);
      filled = (size_t)got;
      used = 0;
    }
    char c = buffer[used++];
    if (c == '\n') break;
    if (length + 1 < sizeof line) line[length++] = c;
  }
  line[length] = '\0';
  return strtod(line, NULL);
}

int main(void) {
  static const char *const prompts[] = {"\r\nCell a:  ", "\r\nCell b:  ", "\r\nCell c:  ",
                                        "\r\nCell d:  "};
  double sum = 0;
  put("\r\n");
  put("\r\n");
  put("\r\nEnter observed frequencies (not proportions) for 2 x 2 table");
  put("\r\n<ctrl-break> to stop");
  put("\r\n");
  for (int i = 0; i < 4; ++i) {
    put(prompts[i]);
    sum += read_number();
  }
  if (sum != 100) return 4;
  put("\r\ntetrachoric r =    0.60708");
  put("\r\nstd error     =    0.11523");
  put("\r\nthreshold for item 1 =    0.00000");
  put("\r\nthreshold for item 2 =   -0.25335");
  put("\r\n");
  return 0;
}
