/*
 * mux_library_test.cpp - the multiplexer library: each stream's buffers
 * appended in order to the output its host names (a file, a callback, or
 * the file QUINDEL_MUX_OUTPUT names), counted and dropped without one; a
 * damaged record or an output that fails refused with a failure result.
 *
 * The library's streams live as long as the process, so every test uses
 * stream numbers of its own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extern/mux.h"
#include "quindel_mux.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as empty, so a comparison with non-empty bytes
// also proves that the file exists.
std::vector<uint8_t> ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/* A record as the capture library fills it. */
MxBuffer Record(const uint8_t *data, uint32_t bytes) {
  // Value initialisation zeroes the reserved fields too. The record only points at the caller's
  // bytes, which must outlive each use of it.
  MxBuffer b{};
  b.dwOne = 1;
  b.dwBytes = bytes;
  b.dwZero = 0;
  b.pData = data;
  return b;
}

// The bytes belong to the caller's vector, often a temporary that is gone once the statement ends,
// so nothing may read them after the call returns.
MxMessage Add(unsigned char stream, const std::vector<uint8_t> &bytes) {
  MxBuffer b = Record(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return MxAddBuffer(stream, &b);
}

struct Stats {
  MxMessage result;
  uint64_t bytes, buffers;
};
Stats StatsOf(unsigned char stream) {
  // Zeroed first, so the counts are never indeterminate, whatever the call writes.
  Stats s{};
  s.result = MxGetStreamStats(stream, &s.bytes, &s.buffers);
  return s;
}

/* Collects what a callback output receives. */
struct Sink {
  std::vector<uint8_t> bytes;
  std::vector<unsigned char> streams;
  int calls = 0;
  // What Take returns: 0 accepts the buffer, and the tests use -1 to refuse it.
  int32_t answer = 0;
  // The call is recorded before the answer is given, so a refused buffer still shows in bytes,
  // streams and calls. The context must be a Sink that lives until the stream's output is replaced
  // or closed.
  static int32_t Take(void *context, unsigned char stream, const uint8_t *data, uint32_t count) {
    Sink *sink = static_cast<Sink *>(context);
    sink->bytes.insert(sink->bytes.end(), data, data + count);
    sink->streams.push_back(stream);
    ++sink->calls;
    return sink->answer;
  }
};

class MuxLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A value inherited from the shell would give an output to streams that the tests expect to
    // have none.
    unsetenv("QUINDEL_MUX_OUTPUT");
    std::string templ = (fs::temp_directory_path() / "quindel-mux-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, hence the modifiable string. A fatal failure
    // here keeps the test body from running without a folder.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override {
    unsetenv("QUINDEL_MUX_OUTPUT");
    // The error_code overload keeps a failed cleanup from throwing out of the fixture.
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  fs::path folder_;
};

/* ---- outputs ---- */

TEST_F(MuxLibraryTest, AFileGetsTheBuffersInOrderAsTheyCameWhileTheCallerReusesItsBytes) {
  const unsigned char stream = 10;
  const fs::path path = folder_ / "out.mp2";
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);

  std::vector<uint8_t> expected;
  std::vector<uint8_t> reused(1254);
  for (int i = 0; i < 30; ++i) {
    // Sizes run from 200 at i = 0 to 200 + 29 * 31 = 1099 at i = 29, within the 1254 bytes of
    // reused. Buffer 7 is empty, to show that an empty one in mid-stream is taken and adds nothing
    // to the file.
    const uint32_t count = i == 7 ? 0 : 200 + static_cast<uint32_t>(i) * 31;
    // Each buffer has its own fill value, 1 to 30, so a lost, repeated or swapped buffer changes
    // the file. None of them equals the 0xEE written afterwards, which would betray a read after
    // the call returned.
    std::memset(reused.data(), i + 1, count);
    MxBuffer b = Record(reused.data(), count);
    ASSERT_EQ(MxAddBuffer(stream, &b), MX_OK) << i;
    std::memset(reused.data(), 0xEE, reused.size()); // the next frame overwrites them
    expected.insert(expected.end(), count, static_cast<uint8_t>(i + 1));
    // Read while the stream is still open: ten non-empty buffers have come by now, 10 * 200 + 48 *
    // 31 = 3488 bytes, and none may be waiting in a buffer of the library.
    if (i == 10) {
      EXPECT_EQ(ReadFile(path), expected) << "in the file when the call returns";
    }
  }
  const Stats stats = StatsOf(stream);
  EXPECT_EQ(stats.result, MX_OK);
  // The empty buffer counts as one of the 30, though it adds no bytes.
  EXPECT_EQ(stats.buffers, 30u);
  EXPECT_EQ(stats.bytes, expected.size());
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(MuxLibraryTest, ACallbackGetsEveryNonEmptyBufferWithItsStream) {
  const unsigned char stream = 11;
  Sink sink;
  ASSERT_EQ(MxSetStreamCallback(stream, Sink::Take, &sink), MX_OK);
  EXPECT_EQ(Add(stream, {1, 2, 3}), MX_OK);
  // Accepted and counted, so the statistics show three buffers, while the sink sees only two
  // calls.
  EXPECT_EQ(Add(stream, {}), MX_OK);
  EXPECT_EQ(Add(stream, {4, 5}), MX_OK);
  EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sink.streams, (std::vector<unsigned char>{stream, stream}));
  EXPECT_EQ(StatsOf(stream).buffers, 3u);
  EXPECT_EQ(StatsOf(stream).bytes, 5u);
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  EXPECT_EQ(Add(stream, {6}), MX_DROPPED);
  EXPECT_EQ(sink.calls, 2) << "a closed output is not called again";
}

TEST_F(MuxLibraryTest, WithoutAnOutputBuffersAreCountedAndDropped) {
  const unsigned char stream = 12;
  EXPECT_EQ(Add(stream, std::vector<uint8_t>(418, 1)), MX_DROPPED);
  EXPECT_EQ(Add(stream, std::vector<uint8_t>(417, 1)), MX_DROPPED);
  EXPECT_FALSE(MxIsFailure(MX_DROPPED));
  const Stats stats = StatsOf(stream);
  EXPECT_EQ(stats.result, MX_OK);
  EXPECT_EQ(stats.buffers, 2u);
  EXPECT_EQ(stats.bytes, 835u);
}

TEST_F(MuxLibraryTest, NamingAnOutputStartsTheCountsAgainAndClosingKeepsThem) {
  const unsigned char stream = 13;
  Sink sink;
  EXPECT_EQ(Add(stream, {1, 2}), MX_DROPPED);
  ASSERT_EQ(MxSetStreamCallback(stream, Sink::Take, &sink), MX_OK);
  // The dropped buffer from before is no longer counted, so the counts describe the current output
  // alone.
  EXPECT_EQ(StatsOf(stream).buffers, 0u);
  EXPECT_EQ(Add(stream, {1, 2, 3}), MX_OK);
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  EXPECT_EQ(StatsOf(stream).bytes, 3u);
  EXPECT_EQ(StatsOf(stream).buffers, 1u);
}

TEST_F(MuxLibraryTest, NamingAFileAgainTruncatesItAndClosesTheFileBefore) {
  const unsigned char stream = 14;
  const fs::path first = folder_ / "first.mp2", second = folder_ / "second.mp2";
  ASSERT_EQ(MxSetStreamFile(stream, first.c_str()), MX_OK);
  EXPECT_EQ(Add(stream, {1, 2, 3}), MX_OK);
  ASSERT_EQ(MxSetStreamFile(stream, second.c_str()), MX_OK);
  EXPECT_EQ(Add(stream, {4}), MX_OK);
  // The first file held 1, 2, 3 and is created anew here, so only the 5 remains. The second keeps
  // its 4, because changing the output leaves the earlier file's content alone.
  ASSERT_EQ(MxSetStreamFile(stream, first.c_str()), MX_OK);
  EXPECT_EQ(Add(stream, {5}), MX_OK);
  // A null path takes the output away without an error, and later buffers are dropped as if none
  // had been named.
  ASSERT_EQ(MxSetStreamFile(stream, nullptr), MX_OK);
  EXPECT_EQ(Add(stream, {6}), MX_DROPPED);
  EXPECT_EQ(ReadFile(first), std::vector<uint8_t>{5});
  EXPECT_EQ(ReadFile(second), std::vector<uint8_t>{4});
}

/* ---- refusals ---- */

TEST_F(MuxLibraryTest, ADamagedRecordIsRefusedAndNotCounted) {
  const unsigned char stream = 20;
  Sink sink;
  ASSERT_EQ(MxSetStreamCallback(stream, Sink::Take, &sink), MX_OK);
  // One byte above the limit, so both the largest and the too large record have real memory behind
  // them. The 0xFFFFFFFF count does not, and has to be refused before any byte is read.
  std::vector<uint8_t> big(MX_MAX_BUFFER_BYTES + 1, 1);
  struct Case {
    const char *what;
    MxBuffer record;
    MxMessage result;
  };
  // Starts from a valid record and changes the two marker fields, so each case below differs from
  // a good one only in what its name says.
  auto with = [&](uint32_t one, uint32_t bytes, uint32_t zero, const uint8_t *data) {
    MxBuffer b = Record(data, bytes);
    b.dwOne = one;
    b.dwZero = zero;
    return b;
  };
  MxBuffer reserved = with(1, 4, 0, big.data());
  reserved.dwReserved8 = 7;
  reserved.dwReserved12 = 9;
  const Case cases[] = {
      {"kind 0", with(0, 4, 0, big.data()), MX_ERR_BAD_BUFFER},
      {"kind 2", with(2, 4, 0, big.data()), MX_ERR_BAD_BUFFER},
      {"flags 1", with(1, 4, 1, big.data()), MX_ERR_BAD_BUFFER},
      {"bytes without an address", with(1, 4, 0, nullptr), MX_ERR_BAD_BUFFER},
      {"too large", with(1, MX_MAX_BUFFER_BYTES + 1, 0, big.data()), MX_ERR_TOO_LARGE},
      {"a count from garbage", with(1, 0xFFFFFFFFu, 0, big.data()), MX_ERR_TOO_LARGE},
      {"the largest", with(1, MX_MAX_BUFFER_BYTES, 0, big.data()), MX_OK},
      {"empty without an address", with(1, 0, 0, nullptr), MX_OK},
      {"reserved fields are not read", reserved, MX_OK},
  };
  // Three cases are accepted: the largest, the empty one and the one with reserved fields set.
  // That makes MX_MAX_BUFFER_BYTES + 0 + 4 bytes, which the statistics and the sink must both
  // show.
  uint64_t taken = 0, takenBytes = 0;
  for (Case c : cases) {
    EXPECT_EQ(MxAddBuffer(stream, &c.record), c.result) << c.what;
    if (c.result == MX_OK) {
      ++taken;
      takenBytes += c.record.dwBytes;
    }
  }
  EXPECT_EQ(MxAddBuffer(stream, nullptr), MX_ERR_BAD_BUFFER);
  EXPECT_EQ(StatsOf(stream).buffers, taken);
  EXPECT_EQ(StatsOf(stream).bytes, takenBytes);
  EXPECT_EQ(sink.bytes.size(), takenBytes);
  EXPECT_EQ(StatsOf(stream).result, MX_OK) << "a damaged record does not fail the output";
}

TEST_F(MuxLibraryTest, AFailedWriteIsRefusedAndSoIsEveryLaterBuffer) {
  const unsigned char stream = 21;
  // On Linux this device opens normally and fails each write with "no space left", so the error
  // comes from the write and not from naming the file.
  ASSERT_EQ(MxSetStreamFile(stream, "/dev/full"), MX_OK);
  EXPECT_EQ(Add(stream, {1, 2, 3}), MX_ERR_WRITE);
  EXPECT_EQ(Add(stream, {4}), MX_ERR_FAILED);
  // Even an empty buffer, which needs no write, is refused once the stream has failed.
  EXPECT_EQ(Add(stream, {}), MX_ERR_FAILED);
  EXPECT_EQ(StatsOf(stream).result, MX_ERR_FAILED);
  EXPECT_EQ(StatsOf(stream).buffers, 0u);

  const fs::path path = folder_ / "again.mp2";
  // Naming a new output clears the failure; without that the stream would go on refusing.
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  EXPECT_EQ(Add(stream, {5}), MX_OK);
  EXPECT_EQ(StatsOf(stream).result, MX_OK);
  EXPECT_EQ(ReadFile(path), std::vector<uint8_t>{5});
}

TEST_F(MuxLibraryTest, ACallbackThatSaysNoFailsTheStream) {
  const unsigned char stream = 22;
  Sink sink;
  ASSERT_EQ(MxSetStreamCallback(stream, Sink::Take, &sink), MX_OK);
  EXPECT_EQ(Add(stream, {1}), MX_OK);
  sink.answer = -1;
  EXPECT_EQ(Add(stream, {2}), MX_ERR_WRITE);
  // The callback would accept again, so the refusal that follows comes from the stream's
  // remembered failure. Of the three buffers only the first two reach the sink.
  sink.answer = 0;
  EXPECT_EQ(Add(stream, {3}), MX_ERR_FAILED);
  EXPECT_EQ(sink.calls, 2) << "the output was given up";
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  EXPECT_EQ(Add(stream, {4}), MX_DROPPED) << "closing ends the refusals";
}

TEST_F(MuxLibraryTest, AFileThatCannotBeCreatedFailsTheStream) {
  const unsigned char stream = 23;
  // The folder "missing" is never made, so creating a file in it fails.
  const fs::path path = folder_ / "missing" / "out.mp2";
  EXPECT_EQ(MxSetStreamFile(stream, path.c_str()), MX_ERR_OPEN);
  EXPECT_EQ(Add(stream, {1}), MX_ERR_FAILED) << "no audio is dropped silently";
  EXPECT_EQ(StatsOf(stream).result, MX_ERR_FAILED);
}

TEST_F(MuxLibraryTest, EveryRefusalIsAFailureForTheCaptureLibrary) {
  for (MxMessage refusal :
       {MX_ERR_BAD_BUFFER, MX_ERR_WRITE, MX_ERR_FAILED, MX_ERR_TOO_LARGE, MX_ERR_OPEN})
    EXPECT_TRUE(MxIsFailure(refusal)) << refusal;
  EXPECT_FALSE(MxIsFailure(MX_OK));
  EXPECT_FALSE(MxIsFailure(MX_DROPPED));
}

/* ---- QUINDEL_MUX_OUTPUT ---- */

TEST_F(MuxLibraryTest, APlainPathInTheEnvironmentIsStreamZerosAlone) {
  const fs::path path = folder_ / "stream0.mp2";
  // Must be set before stream 0 gets its first buffer, since that is when the environment is
  // looked at. No other test here may use stream 0 earlier in the process.
  setenv("QUINDEL_MUX_OUTPUT", path.c_str(), 1);
  EXPECT_EQ(Add(0, {1, 2}), MX_OK);
  EXPECT_EQ(Add(0, {3}), MX_OK);
  EXPECT_EQ(Add(30, {9}), MX_DROPPED);
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(MxCloseStream(0), MX_OK);
  EXPECT_EQ(Add(0, {4}), MX_DROPPED) << "the environment is looked at once";
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3})) << "not created again";
}

/* The capture library never closes the stream the environment named: its
 * file is open only while a buffer is written, so none is left open after
 * QUINDEL_Close and the file is whole at every moment. */
TEST_F(MuxLibraryTest, AnEnvironmentFileIsOpenOnlyWhileABufferIsWritten) {
  const fs::path path = folder_ / "stream%u.mp2";
  setenv("QUINDEL_MUX_OUTPUT", path.c_str(), 1);
  // The iterator's own descriptor is listed too, but equally in each count, so comparing two
  // counts is still exact.
  auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto before = openFiles();
  EXPECT_EQ(Add(40, {1, 2}), MX_OK);
  EXPECT_EQ(openFiles(), before) << "after the first buffer";
  EXPECT_EQ(Add(40, {3}), MX_OK);
  EXPECT_EQ(openFiles(), before) << "after a later one";
  EXPECT_EQ(ReadFile(folder_ / "stream40.mp2"), (std::vector<uint8_t>{1, 2, 3}));
  // With no descriptor held, the next buffer goes to a new file under the same name. It holds only
  // the 4, as earlier bytes are not written again.
  fs::remove(folder_ / "stream40.mp2");
  EXPECT_EQ(Add(40, {4}), MX_OK) << "appending creates the file again";
  EXPECT_EQ(ReadFile(folder_ / "stream40.mp2"), (std::vector<uint8_t>{4}));
  MxCloseStream(40);
}

TEST_F(MuxLibraryTest, APatternInTheEnvironmentGivesEveryStreamItsFile) {
  // "%%" stands for one percent sign and "%u" for the stream number, so stream 31 writes to
  // "a%b-31.mp2". The interleaved calls below show that each stream keeps to its own file.
  setenv("QUINDEL_MUX_OUTPUT", (folder_ / "a%%b-%u.mp2").c_str(), 1);
  EXPECT_EQ(Add(31, {1}), MX_OK);
  EXPECT_EQ(Add(132, {2, 2}), MX_OK);
  EXPECT_EQ(Add(31, {3}), MX_OK);
  EXPECT_EQ(ReadFile(folder_ / "a%b-31.mp2"), (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(ReadFile(folder_ / "a%b-132.mp2"), (std::vector<uint8_t>{2, 2}));
  MxCloseStream(31);
  MxCloseStream(132);
}

TEST_F(MuxLibraryTest, AHostsOutputComesBeforeTheEnvironment) {
  setenv("QUINDEL_MUX_OUTPUT", (folder_ / "env%u.mp2").c_str(), 1);
  Sink sink;
  ASSERT_EQ(MxSetStreamCallback(33, Sink::Take, &sink), MX_OK);
  EXPECT_EQ(Add(33, {1}), MX_OK);
  EXPECT_EQ(sink.bytes, std::vector<uint8_t>{1});
  // The environment's file is not even created, so the host's choice is more than a second copy of
  // the audio.
  EXPECT_FALSE(fs::exists(folder_ / "env33.mp2"));
  MxCloseStream(33);
}

TEST_F(MuxLibraryTest, AnEnvironmentFileThatCannotBeCreatedFailsTheStream) {
  struct Case {
    unsigned char stream;
    std::string pattern;
  };
  const Case cases[] = {
      {34, (folder_ / "missing" / "out%u.mp2").string()},
      {35, (folder_ / "").string() + std::string(5000, 'x') + "%u"}, // longer than a path
  };
  for (const Case &c : cases) {
    // Each case uses a fresh stream, which looks at the environment with its first buffer. That is
    // why the open error comes from Add here, and only later buffers get MX_ERR_FAILED.
    setenv("QUINDEL_MUX_OUTPUT", c.pattern.c_str(), 1);
    EXPECT_EQ(Add(c.stream, {1}), MX_ERR_OPEN) << int{c.stream};
    EXPECT_EQ(Add(c.stream, {2}), MX_ERR_FAILED) << int{c.stream};
  }
}

} // namespace
