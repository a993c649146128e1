/*
 * case_name.h - readable names for the cases of a parameterised suite.
 *
 * GoogleTest names a case by its index ("/3") unless the instantiation
 * passes a name generator; ctest shows the gtest name as it stands. Pass
 * PrintedCaseName() where the parameter prints readably (a number, a
 * string, a record with a PrintTo), or a lambda that returns CaseName() of
 * the fields that tell the cases apart.
 */
#ifndef QUINDEL_TESTS_SUPPORT_CASE_NAME_H
#define QUINDEL_TESTS_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

/* text as a test name: letters and digits as they are, a minus sign before
 * a digit as "Minus", every other run of characters one underscore, none at
 * either end. */
inline std::string CaseName(const std::string &text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool minus = c == '-' && i + 1 < text.size() &&
                       std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                       (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else if (minus) {
      if (!name.empty() && name.back() != '_')
        name += '_';
      name += "Minus";
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name.empty() ? "Empty" : name;
}

/* The name generator that names a case by its printed value. */
struct PrintedCaseName {
  template <class T> std::string operator()(const testing::TestParamInfo<T> &info) const {
    return CaseName(testing::PrintToString(info.param));
  }
};

#endif
