/*
 * mux_threads_test.cpp - the multiplexer library called from the capture's
 * worker while host threads read the counts and change the output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "extern/mux.h"
#include "quindel_mux.h"

namespace {

constexpr int kBuffers = 20000;

// Sizes cycle from 1 to 97: i = 0 gives 1, i = 96 gives 97, i = 97 gives 1 again. None is empty,
// and all fit the 100-byte arrays of the workers.
uint32_t SizeOf(int i) {
  return 1 + static_cast<uint32_t>(i % 97);
}

MxMessage AddSized(unsigned char stream, const uint8_t *data, uint32_t bytes) {
  MxBuffer b{};
  b.dwOne = 1;
  b.dwBytes = bytes;
  b.pData = data;
  return MxAddBuffer(stream, &b);
}

TEST(MuxThreadsTest, TheCountsAreAlwaysAPairThatBelongsTogether) {
  const unsigned char stream = 40;
  // For example prefix[2] = 1 + 2 = 3. Every buffer adds at least one byte, so each buffer count
  // has exactly one matching byte total, and a torn pair shows up.
  std::vector<uint64_t> prefix(kBuffers + 1, 0); // bytes of the first n buffers
  for (int i = 0; i < kBuffers; ++i)
    prefix[i + 1] = prefix[i] + SizeOf(i);
  ASSERT_EQ(MxSetStreamFile(stream, nullptr), MX_OK);

  std::atomic<bool> done{false};
  std::thread worker([&] {
    static const uint8_t bytes[100] = {};
    for (int i = 0; i < kBuffers; ++i)
      AddSized(stream, bytes, SizeOf(i));
    done = true;
  });
  int mismatches = 0;
  uint64_t lastBuffers = 0;
  while (!done.load()) {
    uint64_t bytes = 0, buffers = 0;
    MxGetStreamStats(stream, &bytes, &buffers);
    // The range check comes first, so that prefix is never indexed past its end. Counts that run
    // backwards are mismatches as well.
    if (buffers > kBuffers || buffers < lastBuffers || bytes != prefix[buffers])
      ++mismatches;
    lastBuffers = buffers;
  }
  worker.join();
  EXPECT_EQ(mismatches, 0);
  uint64_t bytes = 0, buffers = 0;
  MxGetStreamStats(stream, &bytes, &buffers);
  EXPECT_EQ(buffers, static_cast<uint64_t>(kBuffers));
  EXPECT_EQ(bytes, prefix[kBuffers]);
}

/* A callback output that notes a call made after it was replaced. */
struct Output {
  std::atomic<bool> retired{false};
  std::atomic<int> lateCalls{0};
  std::atomic<uint64_t> bytes{0};
  static int32_t Take(void *context, unsigned char, const uint8_t *, uint32_t count) {
    Output *out = static_cast<Output *>(context);
    if (out->retired.load())
      out->lateCalls.fetch_add(1);
    out->bytes.fetch_add(count);
    return 0;
  }
};

TEST(MuxThreadsTest, AReplacedOutputIsNoLongerInUseWhenTheChangeReturns) {
  const unsigned char stream = 41;
  constexpr int kOutputs = 200;
  // Sized once and never resized: the library holds pointers to the elements while the worker
  // runs.
  std::vector<Output> outputs(kOutputs);
  ASSERT_EQ(MxSetStreamCallback(stream, Output::Take, &outputs[0]), MX_OK);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> sent{0};
  std::thread worker([&] {
    static const uint8_t bytes[100] = {};
    // Goes on until the host thread is done, but sends at least 1000 buffers even if all the
    // changes finish early.
    for (int i = 0; !done.load() || i < 1000; ++i) {
      if (AddSized(stream, bytes, SizeOf(i)) == MX_OK)
        sent.fetch_add(SizeOf(i));
    }
  });
  for (int k = 1; k < kOutputs; ++k) {
    std::this_thread::yield();
    ASSERT_EQ(MxSetStreamCallback(stream, Output::Take, &outputs[k]), MX_OK);
    // Set only after the change has returned, so a call that sees it reached an output that should
    // be out of use.
    outputs[k - 1].retired = true;
  }
  done = true;
  // Joined before the stream is closed, so no buffer is dropped and sent is final when compared.
  worker.join();
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  uint64_t received = 0;
  int late = 0;
  for (Output &o : outputs) {
    received += o.bytes.load();
    late += o.lateCalls.load();
  }
  EXPECT_EQ(late, 0);
  EXPECT_EQ(received, sent.load()) << "every buffer taken went to exactly one output";
}

} // namespace
