/*
 * mux_environment.cpp - the output that QUINDEL_MUX_OUTPUT names for a
 * stream whose host named none.
 *
 * A path without "%u" is stream 0's file; with "%u" every stream gets a
 * file, the stream number in decimal in place of each "%u". "%%" is one
 * "%", any other "%" stands for itself. The value is never used as a
 * format string. A path too long for the buffer is a file that cannot be
 * created: the stream fails, rather than write to a cut path.
 *
 * A plain file that the environment names is open only while a buffer is
 * written to it: it is created (emptied) at the first buffer, then every
 * buffer opens it for appending, writes and closes it. Nothing of it is
 * open between buffers, so none is left open once the capture library has
 * been closed (the host never names this output, so it never closes it),
 * and what the file holds is whole at every moment. A container that the
 * environment names stays open, as its trailer needs.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mux_stream.h"

namespace mux {
namespace {

constexpr size_t kMaxPath = 4096;

/* The plain file of each stream that the environment named, or null. */
char *gEnvironmentFiles[256] = {};

/* The stream's output for such a file: one append, open and closed. */
int32_t AppendToEnvironmentFile(void *context, unsigned char, const uint8_t *bytes,
                                uint32_t count) {
  FILE *file = std::fopen(static_cast<const char *>(context), "ab");
  if (!file)
    return 1;
  const bool written = std::fwrite(bytes, 1, count, file) == count;
  return std::fclose(file) == 0 && written ? 0 : 1;
}

/* Creates (empties) the plain file now and makes it the stream's output;
 * MX_ERR_OPEN when it cannot be created. */
MxMessage UseEnvironmentFile(Stream &stream, unsigned char number, const char *path) {
  FILE *file = std::fopen(path, "wb");
  const size_t length = std::strlen(path) + 1;
  char *copy = file ? new (std::nothrow) char[length] : nullptr;
  if (file)
    std::fclose(file);
  if (!copy) {
    stream.kind = OutputKind::kFailed;
    return MX_ERR_OPEN;
  }
  std::memcpy(copy, path, length);
  delete[] gEnvironmentFiles[number];
  gEnvironmentFiles[number] = copy;
  stream.callback = AppendToEnvironmentFile;
  stream.context = copy;
  stream.kind = OutputKind::kCallback;
  return MX_OK;
}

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
  if (FormatForPath(path) == ContainerFormat::kPlain)
    return UseEnvironmentFile(stream, number, path);
  return OpenFileOutput(stream, path);
}

} // namespace mux
