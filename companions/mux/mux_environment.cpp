/*
 * mux_environment.cpp - the output that QUINDEL_MUX_OUTPUT names for a
 * stream whose host named none.
 *
 * A path without "%u" is stream 0's file; with "%u" every stream gets a
 * file, the stream number in decimal in place of each "%u". "%%" is one
 * "%", any other "%" stands for itself. The value is never used as a
 * format string. A path too long for the buffer is a file that cannot be
 * created: the stream fails, rather than write to a cut path.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mux_stream.h"

namespace mux {
namespace {

constexpr size_t kMaxPath = 4096;

} // namespace

bool ExpandOutputPattern(const char *pattern, unsigned number, char *out, size_t size, bool *fits) {
  *fits = true;
  bool perStream = false;
  size_t length = 0;
  auto put = [&](const char *text, size_t count) {
    if (length + count >= size) {
      *fits = false;
      return;
    }
    std::memcpy(out + length, text, count);
    length += count;
  };
  char digits[16];
  const int digitCount = std::snprintf(digits, sizeof digits, "%u", number);
  for (const char *p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 'u') {
      put(digits, static_cast<size_t>(digitCount));
      perStream = true;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put("%", 1);
      ++p;
    } else {
      put(p, 1);
    }
  }
  if (!perStream && number != 0)
    *fits = true; // a single path is stream 0's alone
  if (size > 0)
    out[*fits ? length : 0] = '\0';
  return *fits && (perStream || number == 0);
}

MxMessage ApplyEnvironmentOutput(Stream &stream, unsigned char number) {
  const char *pattern = std::getenv("QUINDEL_MUX_OUTPUT");
  char path[kMaxPath];
  bool fits = true;
  if (!pattern || !*pattern || !ExpandOutputPattern(pattern, number, path, sizeof path, &fits)) {
    if (fits) {
      stream.kind = OutputKind::kNone;
      return MX_OK;
    }
    stream.kind = OutputKind::kFailed;
    return MX_ERR_OPEN;
  }
  return OpenFileOutput(stream, path);
}

} // namespace mux
