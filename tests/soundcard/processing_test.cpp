/*
 * processing_test.cpp - the worker's handling of a completed buffer: the
 * start-up skip, whole chunks to the framer, the chunk size fixed per
 * buffer, and the header queued again.
 */
#include "soundcard/soundcard_fixture.h"
#include "support/case_name.h"

namespace {

/* The chunks, checked to be back to back from `from`, all of `length`. */
void ExpectConsecutive(const std::vector<seams::Chunk> &chunks, const uint8_t *from,
                       int32_t length) {
  // An empty list passes, so callers assert the number of chunks first. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  for (size_t k = 0; k < chunks.size(); ++k) {
    ASSERT_EQ(chunks[k].data, from + k * length) << "chunk " << k;
    ASSERT_EQ(chunks[k].length, length) << "chunk " << k;
  }
}

TEST_F(SoundCardTest, ANegativeDelayDiscardsTheFirstFramesCaptured) {
  // 100 ms is 4410 sample frames, and 4410 / 1152 = 3.83 is cut to 3 whole frames.
  ASSERT_EQ(Start(-100), 0u); // -3 frames
  CompleteAndProcess();
  EXPECT_EQ(gState._iMuteFrames.load(), 0);
  std::vector<seams::Chunk> chunks = seams::Chunks();
  // 3 x 4608 = 13824 bytes discarded, the rest of the buffer handed on.
  ASSERT_EQ(chunks.size(), (92160u - 13824u) / 384u);
  ExpectConsecutive(chunks, Data(0) + 13824, 384);

  CompleteAndProcess();
  chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), 204u + 240u);
  // The first buffer gave 78336 / 384 = 204 chunks. With the skip used up, the second is handed on
  // from its first byte, in all 240 chunks.
  ExpectConsecutive({chunks.begin() + 204, chunks.end()}, Data(1), 384);
}

TEST_F(SoundCardTest, ASkipOfMoreThanABufferGoesOnInTheNext) {
  // Both fields change together: 48 sample frames x 24 chunks is still one frame of 1152, and a
  // chunk is now 192 bytes.
  gState._iChunkSamples = 48; // frames are counted in chunks of this size
  gState._iChunksPerFrame = 24;
  ASSERT_EQ(Start(-600), 0u); // -22 frames: one buffer of 20 and 2 more
  EXPECT_EQ(gState._iMuteFrames.load(), -22);
  CompleteAndProcess();
  // The whole buffer went to the skip: 92160 / 4608 = 20 frames, so -22 moves up to -2 and no
  // chunk reaches the framer.
  EXPECT_EQ(gState._iMuteFrames.load(), -2);
  EXPECT_TRUE(seams::Chunks().empty());
  CompleteAndProcess();
  EXPECT_EQ(gState._iMuteFrames.load(), 0);
  std::vector<seams::Chunk> chunks = seams::Chunks();
  // The 2 frames still owed take 9216 bytes off the second buffer, leaving 82944 / 192 = 432
  // chunks.
  ASSERT_EQ(chunks.size(), (92160u - 2u * 4608u) / 192u);
  ExpectConsecutive(chunks, Data(1) + 2 * 4608, 192);
}

// One buffer of bytesRecorded bytes, cut into chunks of chunkSamples stereo sample frames at 4
// bytes each, and the number of whole chunks expected. 383 bytes is one short of a 384-byte chunk,
// so that case expects none.
struct ChunkCase {
  int32_t chunkSamples;
  uint32_t bytesRecorded;
  size_t chunks;
};

void PrintTo(const ChunkCase &c, std::ostream *os) {
  *os << c.bytesRecorded << " bytes in chunks of " << c.chunkSamples;
}

class Chunking : public SoundCardTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(Chunking, WholeChunksOfTheRecordedBytesGoToTheFramer) {
  const ChunkCase c = GetParam();
  gState._iChunkSamples = c.chunkSamples;
  // Keeps chunk size times chunks per frame at one PCM frame, whatever size the case picks.
  gState._iChunksPerFrame = kPcmFrameBytes / (4 * c.chunkSamples);
  ASSERT_EQ(Start(), 0u);
  CompleteAndProcess(c.bytesRecorded);
  std::vector<seams::Chunk> chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), c.chunks);
  ExpectConsecutive(chunks, Data(0), 4 * c.chunkSamples);
}

// 60 bytes short at 96 sample frames: 239 chunks, the last 324 bytes dropped.
INSTANTIATE_TEST_SUITE_P(Sizes, Chunking,
                         ::testing::Values(ChunkCase{96, 92160, 240}, ChunkCase{96, 92100, 239},
                                           ChunkCase{48, 92160, 480}, ChunkCase{36, 92160, 640},
                                           ChunkCase{24, 92160, 960}, ChunkCase{96, 383, 0}),
                         PrintedCaseName());

TEST_F(SoundCardTest, AnEmptyBufferIsNeitherCountedNorChunkedButQueuedAgain) {
  ASSERT_EQ(Start(), 0u);
  CompleteAndProcess(0);
  EXPECT_TRUE(seams::Chunks().empty());
  EXPECT_EQ(gState._iBufferCount.load(), 0);
  // An empty buffer must still go back to the device, or each one would leave a header fewer in
  // circulation.
  EXPECT_EQ(scripted::QueuedCount(), kWaveBuffers);
}

TEST_F(SoundCardTest, AChunkSizeChangeDuringABufferTakesEffectWithTheNext) {
  ASSERT_EQ(Start(), 0u);
  // The size changes while the first buffer is being cut. All its 240 chunks must stay at 384
  // bytes, or the later ones would no longer lie back to back at that step; the next buffer gives
  // 92160 / 192 = 480.
  seams::ChangeChunkSizeAfter(10, 48);
  CompleteAndProcess();
  std::vector<seams::Chunk> chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), 240u);
  ExpectConsecutive(chunks, Data(0), 384);
  CompleteAndProcess();
  chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), 240u + 480u);
  ExpectConsecutive({chunks.begin() + 240, chunks.end()}, Data(1), 192);
}

TEST_F(SoundCardTest, AProcessedHeaderIsQueuedAgainAsAnEmptyFullLengthBuffer) {
  ASSERT_EQ(Start(), 0u);
  // Drops the calls recorded during Start, so the single waveInAddBuffer found below is the
  // re-queue.
  fakes::Reset();
  // A leftover value that the re-queue has to clear: dwUser is expected as 0 below.
  Header(0)->dwUser = 77;
  CompleteAndProcess(1000);
  std::vector<fakes::Call> adds = fakes::CallsOf("waveInAddBuffer");
  ASSERT_EQ(adds.size(), 1u);
  // header, size, dwBufferLength, dwBytesRecorded, dwUser
  EXPECT_THAT(adds[0].args, ::testing::ElementsAre(reinterpret_cast<intptr_t>(Header(0)),
                                                   PLAT_WAVEHDR_SIZE, 92160, 0, 0));
  // The header rejoins at the end of the queue, behind the ones still waiting, so the buffers keep
  // their order.
  EXPECT_EQ(scripted::QueuedAt(kWaveBuffers - 1), Header(0));
}

TEST_F(SoundCardTest, ALaterHeaderWithoutDataPassesNothingOnButStaysInCirculation) {
  ASSERT_EQ(Start(), 0u);
  CompleteAndProcess();
  const size_t before = seams::Chunks().size();
  ASSERT_TRUE(scripted::Complete(kFull, 0, /*nullData=*/true));
  // Popped and processed by hand instead of through CompleteAndProcess, so that lpData can be null
  // just while the header is processed.
  PlatWaveHdr *h = PCMREC_PopHeader();
  ASSERT_EQ(h, Header(1));
  char *data = h->lpData;
  h->lpData = nullptr;
  PCMREC_ProcessHeader(h);
  // The header is queued again by now and needs its buffer back for any later use.
  h->lpData = data;
  EXPECT_EQ(seams::Chunks().size(), before);
  EXPECT_EQ(scripted::QueuedCount(), kWaveBuffers);
}

} // namespace
