/*
 * number_text.h - a whole option value read as a finite number: the one
 * reader of the command's numeric option and device values, so that "12x",
 * "" or "nan" is refused the same way everywhere.
 */
#ifndef QUINDEL_CAPTURE_NUMBER_TEXT_H
#define QUINDEL_CAPTURE_NUMBER_TEXT_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

/* True when the whole of text is a finite number; then *value holds it. */
inline bool ParseNumber(const std::string &text, double *value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(*value);
}

#endif
