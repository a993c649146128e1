/*
 * fuzz_input.h - reading a fuzzer's bytes as a sequence of small decisions,
 * and the entry point that every fuzz target defines.
 *
 * Each target is one file with LLVMFuzzerTestOneInput. Built with clang and
 * -fsanitize=fuzzer it is a libFuzzer executable (make fuzz); built with the
 * project's compiler it links replay_main.cpp instead and runs the inputs
 * kept under tests/fuzz_regressions/ and tests/fuzz/corpus/ (make test).
 */
#ifndef QUINDEL_TESTS_FUZZ_FUZZ_INPUT_H
#define QUINDEL_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

/* A finding: print it and abort, so that libFuzzer keeps the input. */
#define FUZZ_CHECK(condition)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);           \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

/* The input as a stream of numbers; zeros once it is used up. */
class FuzzInput {
public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  /* The rest of the input. */
  const uint8_t *Rest(size_t *size) {
    *size = pos_ < size_ ? size_ - pos_ : 0;
    const uint8_t *p = data_ + (pos_ < size_ ? pos_ : size_);
    pos_ = size_;
    return p;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

#endif
