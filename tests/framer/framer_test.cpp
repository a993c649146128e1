/*
 * framer_test.cpp - framing PCM pieces into 4608-byte frames, inserting and
 * dropping single sample frames, and the pending adjustment's arithmetic.
 */
#include <climits>

#include "framer_fixture.h"
#include "quindel.h"
#include "support/case_name.h"

namespace {

/* ---- frame boundaries ---- */

struct BoundaryCase {
  int pieceSamples; // sample frames per piece
  int pieces;
  size_t frames; // frames handed out
  // The remainder after whole frames, at 4 bytes per sample frame: 47 pieces of 25 make 1175
  // sample frames, one frame takes 1152, and the 23 left are 92 bytes.
  int heldBytes; // what the block keeps
};

// FramerTest already derives from testing::Test, so adding WithParamInterface is enough to run the
// shared fixture with parameters.
class FramerBoundaryTest : public FramerTest, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(FramerBoundaryTest, FramesHoldTheCapturedSampleFramesInOrder) {
  const BoundaryCase c = GetParam();
  for (int i = 0; i < c.pieces; ++i)
    Feed(c.pieceSamples);
  // An assertion that stops the test, because the loop below indexes the frames by the expected
  // count.
  ASSERT_EQ(sink::frames.size(), c.frames);
  for (size_t i = 0; i < c.frames; ++i)
    EXPECT_EQ(FrameNumbers(i), Range(1152 * i, 1152 * (i + 1))) << "frame " << i;
  EXPECT_EQ(gState._iAccumBytes, c.heldBytes);
  // The block must continue exactly where the last frame stopped. With nothing held, next_ equals
  // 1152 * frames and the range is empty.
  EXPECT_EQ(Held(), Range(1152 * c.frames, next_));
}

INSTANTIATE_TEST_SUITE_P(
    PieceSizes, FramerBoundaryTest,
    ::testing::Values(BoundaryCase{24, 48, 1, 0},     // 96 bytes: exactly one frame
                      BoundaryCase{12, 96 * 2, 2, 0}, // 48 bytes
                      BoundaryCase{9, 128 * 3, 3, 0}, // 36 bytes
                      BoundaryCase{6, 192, 1, 0},     // 24 bytes
                      BoundaryCase{24, 47, 0, 4512},  // one piece short of a frame
                      BoundaryCase{25, 47, 1, 92},    // 100 bytes: the frame ends inside a piece
                      BoundaryCase{1, 1153, 1, 4},    // single sample frames
                      BoundaryCase{1152, 3, 3, 0}),   // full-frame pieces
    [](const auto &info) {
      // The piece count belongs in the name: two cases use pieces of 24, and googletest needs
      // distinct names within a suite.
      return CaseName(std::to_string(info.param.pieces) + " pieces of " +
                      std::to_string(info.param.pieceSamples));
    });

TEST_F(FramerTest, APieceThatCompletesAFrameLeavesTheBlockEmpty) {
  Hold(4512);
  Feed(24);
  ASSERT_EQ(sink::frames.size(), 1u);
  EXPECT_EQ(gState._iAccumBytes, 0);
  // The byte count and the write position are separate state, so a reset of one without the other
  // would put the next piece in the wrong place.
  EXPECT_EQ(gState._pAccumWrite, gState._pPcmAccum);
}

TEST_F(FramerTest, TheZeroFrameIntoAnEmptyBlockIsOneFrameAtOnce) {
  const std::vector<uint8_t> zeros(kPcmFrameBytes, 0);
  AddPcmChunk(zeros.data(), kPcmFrameBytes);
  ASSERT_EQ(sink::frames.size(), 1u);
  // Parentheses give 1152 elements of value 0; a zero sample frame reads back as number 0.
  EXPECT_EQ(FrameNumbers(0), std::vector<uint32_t>(1152, 0));
  EXPECT_EQ(gState._iAccumBytes, 0);
}

// The insertion copies the piece's last sample frame, here four zero bytes. 4608 + 4 = 4612 bytes,
// so one frame goes out and 4 bytes move to the front of the block.
TEST_F(FramerTest, TheZeroFrameWithAnInsertionPendingLeavesFourZeroBytes) {
  QUINDEL_IncreaseSampleCount(1);
  const std::vector<uint8_t> zeros(kPcmFrameBytes, 0);
  AddPcmChunk(zeros.data(), kPcmFrameBytes);
  ASSERT_EQ(sink::frames.size(), 1u);
  EXPECT_EQ(gState._iAccumBytes, 4);
  EXPECT_EQ(Held(), std::vector<uint32_t>{0});
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(gState._iInsertedCount, 1);
}

/* A full-frame piece with an insertion into a block one sample frame short
 * of a frame makes two whole frames: both go out, nothing is left over and
 * the next piece has room. */
TEST_F(FramerTest, AFullPieceWithAnInsertionIntoANearlyFullBlockHandsOutTwoFrames) {
  // The block is filled before the insertion is requested, otherwise the first piece fed by Hold
  // would use it up. It now holds numbers 0 to 1150.
  Hold(4604);
  QUINDEL_IncreaseSampleCount(1);
  Feed(1152);
  ASSERT_EQ(sink::frames.size(), 2u);
  EXPECT_EQ(FrameNumbers(0), Range(0, 1152));
  // 1151 held + 1152 fed + 1 duplicate = 2304 sample frames, twice 1152. The piece ends with
  // number 2302, so the second frame is 1152 to 2302 with 2302 once more.
  EXPECT_EQ(FrameNumbers(1), Join(Range(1152, 2303), {2302}));
  EXPECT_EQ(gState._iAccumBytes, 0);
  Feed(1152);
  EXPECT_EQ(sink::frames.size(), 3u);
}

/* ---- pieces outside the callers' limits ---- */

struct BadPiece {
  const char *what;
  int32_t length;
  // Passes a null pointer along with an otherwise valid length, so the pointer is the sole reason
  // to refuse.
  bool nullData;
  bool noBlock;
};

class FramerBadPieceTest : public FramerTest, public ::testing::WithParamInterface<BadPiece> {};

TEST_P(FramerBadPieceTest, IsIgnoredAndNothingIsWritten) {
  const BadPiece c = GetParam();
  // With 96 bytes missing from the frame and an insertion pending, a 96-byte piece accepted by
  // mistake would hand out a frame and use up the pending value.
  Hold(4512);
  QUINDEL_IncreaseSampleCount(1);
  // 1153 sample frames are 4612 bytes, enough to back the longest length tried. Numbers from 9000
  // up cannot be confused with the held 0 to 1127.
  const std::vector<uint8_t> piece = Numbered(9000, 1153);
  // A copy of the whole block, so a write past the held bytes shows as well.
  const std::vector<uint8_t> before = block_;
  if (c.noBlock)
    gState._pPcmAccum = nullptr;
  AddPcmChunk(c.nullData ? nullptr : piece.data(), c.length);
  // Only the pointer was cleared; block_ kept its storage. Restoring the pointer puts the state
  // back in order before the checks.
  gState._pPcmAccum = block_.data();
  EXPECT_EQ(block_, before);
  EXPECT_EQ(gState._iAccumBytes, 4512);
  EXPECT_TRUE(sink::frames.empty());
  EXPECT_EQ(Pending(), 1);
}

INSTANTIATE_TEST_SUITE_P(Pieces, FramerBadPieceTest,
                         ::testing::Values(BadPiece{"empty", 0, false, false},
                                           BadPiece{"negative", -96, false, false},
                                           BadPiece{"half a sample frame", 2, false, false},
                                           BadPiece{"not whole sample frames", 98, false, false},
                                           BadPiece{"longer than a frame", 4612, false, false},
                                           BadPiece{"no data", 96, true, false},
                                           BadPiece{"no block", 96, false, true}),
                         [](const auto &info) {
                           // Googletest accepts letters, digits and underscores in case names, so
                           // the spaces are replaced.
                           std::string name = info.param.what;
                           for (char &ch : name)
                             if (ch == ' ')
                               ch = '_';
                           return name;
                         });

/* ---- insertion and dropping ---- */

TEST_F(FramerTest, AnInsertionAtTheFrameBoundaryLeavesTheDuplicateInTheBlock) {
  Hold(4512);
  QUINDEL_IncreaseSampleCount(1);
  Feed(24);
  ASSERT_EQ(sink::frames.size(), 1u);
  // The duplicate is appended after the piece: 4512 + 96 + 4 = 4612 bytes. The frame therefore
  // ends with the original 1151, and its copy starts the next one.
  EXPECT_EQ(FrameNumbers(0), Range(0, 1152));
  EXPECT_EQ(gState._iAccumBytes, 4);
  EXPECT_EQ(Held(), std::vector<uint32_t>{1151}) << "the piece's last sample frame, again";
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(gState._iInsertedCount, 1);
}

// The drop takes effect before the block is tested for a full frame: 4512 + 96 - 4 = 4604 bytes,
// so no frame goes out yet.
TEST_F(FramerTest, ADropAtTheFrameBoundaryDiscardsThePiecesLastSampleFrame) {
  Hold(4512);
  QUINDEL_DecreaseSampleCount(1);
  Feed(24);
  EXPECT_TRUE(sink::frames.empty());
  EXPECT_EQ(gState._iAccumBytes, 4604);
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(gState._iDroppedCount, 1);
  Feed(24); // overwrites the dropped sample frame
  ASSERT_EQ(sink::frames.size(), 1u);
  // Number 1151 was dropped and 1152 took its place: 0 to 1150 plus 1152 is again 1152 sample
  // frames.
  EXPECT_EQ(FrameNumbers(0), Join(Range(0, 1151), {1152}));
}

struct AdjustCase {
  int32_t pending;
  std::vector<int32_t> pendingAfterEachPiece;
  // Twenty sample frames are fed, far less than a frame, so all of them stay in the block. The
  // list has 20 plus the insertions or minus the drops: 23 for +3, 17 for -3, 25 for +7.
  std::vector<uint32_t> numbers; // the five 4-sample-frame pieces after framing
};

class FramerAdjustTest : public FramerTest, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(FramerAdjustTest, EachPieceMovesThePendingValueOneStep) {
  const AdjustCase c = GetParam();
  // A negative argument lowers the value, so this one call sets up both directions.
  QUINDEL_IncreaseSampleCount(c.pending);
  std::vector<int32_t> pending;
  for (int i = 0; i < 5; ++i) {
    Feed(4);
    pending.push_back(Pending());
  }
  EXPECT_EQ(pending, c.pendingAfterEachPiece);
  EXPECT_EQ(Held(), c.numbers);
  // The distance covered towards 0 equals the number of adjustments made: 7 - 2 = 5 insertions, -3
  // - 0 = -3, that is 3 drops.
  const int32_t moved = c.pending - pending.back();
  EXPECT_EQ(gState._iInsertedCount, moved > 0 ? moved : 0);
  EXPECT_EQ(gState._iDroppedCount, moved < 0 ? -moved : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pending, FramerAdjustTest,
    ::testing::Values(
        // +3: one more sample frame in each of the next three pieces, none in the rest
        AdjustCase{3, {2, 1, 0, 0, 0}, {0,  1,  2,  3,  3,  4,  5,  6,  7,  7,  8, 9,
                                        10, 11, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        // -3: one fewer in each of the next three
        AdjustCase{
            -3, {-2, -1, 0, 0, 0}, {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19}},
        // +7: still pending after five pieces
        AdjustCase{7, {6, 5, 4, 3, 2}, {0,  1,  2,  3,  3,  4,  5,  6,  7,  7,  8,  9, 10,
                                        11, 11, 12, 13, 14, 15, 15, 16, 17, 18, 19, 19}}),
    [](const auto &info) { return CaseName("pending " + std::to_string(info.param.pending)); });

struct InactiveCase {
  int32_t active;
  int32_t pending;
};

class FramerInactiveTest : public FramerTest, public ::testing::WithParamInterface<InactiveCase> {};

TEST_P(FramerInactiveTest, NothingIsInsertedOrDroppedAndThePendingValueStays) {
  const InactiveCase c = GetParam();
  gState._bAdjustActive = c.active;
  QUINDEL_IncreaseSampleCount(c.pending);
  for (int i = 0; i < 60; ++i)
    Feed(24);
  // 1440 sample frames make one frame and leave 288 in the block, so both have to be joined to
  // compare the whole stream.
  EXPECT_EQ(Everything(), Range(0, 60 * 24));
  EXPECT_EQ(Pending(), c.pending);
  EXPECT_EQ(gState._iInsertedCount, 0);
  EXPECT_EQ(gState._iDroppedCount, 0);
}

// The framer acts only while the flag is exactly 1.
INSTANTIATE_TEST_SUITE_P(Flag, FramerInactiveTest,
                         ::testing::Values(InactiveCase{0, 5}, InactiveCase{0, -5},
                                           InactiveCase{0, INT_MAX}, InactiveCase{2, 5},
                                           InactiveCase{-1, -5}),
                         [](const auto &info) {
                           return CaseName("flag " + std::to_string(info.param.active) +
                                           " pending " + std::to_string(info.param.pending));
                         });

// Clearing comes before the insert and drop decisions, so a request made between two pieces is
// gone before it can act, whether positive or negative.
TEST_F(FramerTest, WithAdjustAudioOffThePendingValueIsClearedAtEveryPiece) {
  gSettings.AdjustAudio = 0;
  QUINDEL_IncreaseSampleCount(4);
  Feed(24);
  EXPECT_EQ(Pending(), 0);
  QUINDEL_DecreaseSampleCount(9);
  Feed(24);
  EXPECT_EQ(Pending(), 0);
  QUINDEL_IncreaseSampleCount(2);
  Feed(24);
  EXPECT_EQ(Held(), Range(0, 72)) << "the calls have no effect on the audio";
  EXPECT_EQ(gState._iInsertedCount + gState._iDroppedCount, 0);
}

/* ---- the pending value's arithmetic ---- */

struct Step {
  bool increase;
  // Passed on unchanged, so it may be negative, zero or either 32-bit limit.
  int32_t n;
};

struct ArithmeticCase {
  const char *what;
  std::vector<Step> steps;
  int32_t pending;
};

class PendingArithmeticTest : public FramerTest,
                              public ::testing::WithParamInterface<ArithmeticCase> {};

// No piece is fed, so the pending value moves by the calls alone. They return 0 even when the
// result is cut off at a limit.
TEST_P(PendingArithmeticTest, AppliesEveryArgumentAsItIsAndSaturates) {
  for (const Step &s : GetParam().steps)
    EXPECT_EQ(s.increase ? QUINDEL_IncreaseSampleCount(s.n) : QUINDEL_DecreaseSampleCount(s.n), 0);
  EXPECT_EQ(Pending(), GetParam().pending);
}

// Sums past 32 bits stop at the nearest limit: 0 - INT_MIN is one more than INT_MAX and gives
// INT_MAX. The excess is not remembered: INT_MAX + 1 stays INT_MAX, and a decrease of 1 then gives
// INT_MAX - 1.
INSTANTIATE_TEST_SUITE_P(
    Steps, PendingArithmeticTest,
    ::testing::Values(
        ArithmeticCase{"zero_changes_nothing", {{true, 3}, {true, 0}, {false, 0}}, 3},
        ArithmeticCase{"negative_increase_lowers", {{true, -5}}, -5},
        ArithmeticCase{"negative_decrease_raises", {{false, -5}}, 5},
        ArithmeticCase{"up_and_down", {{true, 10}, {false, 3}, {false, 9}}, -2},
        ArithmeticCase{"stops_at_the_top", {{true, INT_MAX}, {true, INT_MAX}}, INT_MAX},
        ArithmeticCase{"stops_at_the_bottom", {{false, INT_MAX}, {false, 2}}, INT_MIN},
        ArithmeticCase{"decrease_by_the_lowest_value", {{false, INT_MIN}}, INT_MAX},
        ArithmeticCase{"increase_by_the_lowest_value", {{true, INT_MIN}, {false, 1}}, INT_MIN},
        ArithmeticCase{"back_from_the_top", {{true, INT_MAX}, {true, 1}, {false, 1}}, INT_MAX - 1}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace
