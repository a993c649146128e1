/*
 * settings_test.cpp - the registry settings read at Open, and the dynamic
 * configuration.
 */
#include "control/control_support.h"
#include "control/settings.h"
#include "platform/posix/posix_diag.h"
#include "state/capture_state.h"

namespace ctl {
namespace {

// Checks how registry values reach gSettings, mostly by writing a script and calling
// ReadAudioSettings directly, without an Open. Reads build on what gSettings already holds, so the
// expected values depend on the fixture's reset and on the order of reads within a test. The last
// test covers the device and stream in gState, which both Open and the dynamic configuration set.
class SettingsTest : public ControlTest {};

TEST_F(SettingsTest, OpenReadsTheDefaultKeyOrOnlyTheNamedOne) {
  // WriteRegistry bypasses the fixture's PlayPCM default, so both sections turn the monitor
  // playback off themselves.
  WriteRegistry({{kDefaultKey, {Dword("SoundSleep", 11), Dword("PlayPCM", 0)}},
                 {"SOFTWARE\\Other", {Dword("SoundSleep", 22), Dword("PlayPCM", 0)}}});
  Host byDefault;
  OpenOk(byDefault);
  EXPECT_EQ(gSettings.SoundSleep, 11u);
  // An Open while the library is open is refused, so the second key can be tried only after this
  // Close.
  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);

  Host named("SOFTWARE\\Other");
  OpenOk(named);
  EXPECT_EQ(gSettings.SoundSleep, 22u);
  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);

  // A named key that does not exist changes nothing; the default key is
  // not consulted instead.
  ReadAudioSettings("SOFTWARE\\Missing");
  EXPECT_EQ(gSettings.SoundSleep, 22u);
  EXPECT_EQ(PlatDiagLiveRegistryKeys(), 0);
}

TEST_F(SettingsTest, WithoutTheKeyEverySettingKeepsItsLoadTimeValue) {
  // Without any section the default key itself is missing, which also drops the PlayPCM 0 line
  // that SetUp wrote.
  WriteRegistry({});
  ReadAudioSettings(nullptr);
  const AudioSettings defaults;
  EXPECT_EQ(gSettings.FromSoundCard, 1u);
  EXPECT_EQ(gSettings.PlayPCM, 1u);
  EXPECT_EQ(gSettings.AdjustAudio, 1u);
  EXPECT_EQ(gSettings.MinAudioSpeed, 0);
  EXPECT_EQ(gSettings.DumpAudioData, 0u);
  EXPECT_EQ(gSettings.AudioBufferCount, defaults.AudioBufferCount);
  EXPECT_EQ(gSettings.AudioBufferSize, defaults.AudioBufferSize);
}

TEST_F(SettingsTest, AllNineValuesAreRead) {
  // FromSoundCard, AdjustAudio and PlayPCM are 1 at load time and DumpAudioData is 0, so the
  // values given here show that each was really read. MinAudioSpeed is signed: 0xFFFFFFFE must
  // arrive as -2.
  WriteRegistry(
      {{kDefaultKey,
        {Dword("AudioBufferCount", 3), Dword("AudioBufferSize", 8192), Dword("DumpAudioData", 2),
         Dword("FromSoundCard", 0), Dword("MinAudioSpeed", 0xFFFFFFFE), Dword("SoundSleep", 5),
         Dword("AdjustAudio", 0), Dword("PlayPCM", 0), Dword("PlayPCMMethod", 1)}}});
  ReadAudioSettings(nullptr);
  EXPECT_EQ(gSettings.AudioBufferCount, 3u);
  EXPECT_EQ(gSettings.AudioBufferSize, 8192u);
  EXPECT_EQ(gSettings.DumpAudioData, 2u);
  EXPECT_EQ(gSettings.FromSoundCard, 0u);
  EXPECT_EQ(gSettings.MinAudioSpeed, -2);
  EXPECT_EQ(gSettings.SoundSleep, 5u);
  EXPECT_EQ(gSettings.AdjustAudio, 0u);
  EXPECT_EQ(gSettings.PlayPCM, 0u);
  EXPECT_EQ(gSettings.PlayPCMMethod, 1u);
  EXPECT_EQ(PlatDiagLiveRegistryKeys(), 0);
}

TEST_F(SettingsTest, AValueRemovedBetweenTwoReadsKeepsTheEarlierValue) {
  WriteRegistry({{kDefaultKey, {Dword("SoundSleep", 33), Dword("PlayPCMMethod", 1)}}});
  ReadAudioSettings(nullptr);
  // PlayPCMMethod changes from 1 to 0 to prove that the second read took place; otherwise an
  // unchanged SoundSleep would show nothing.
  WriteRegistry({{kDefaultKey, {Dword("PlayPCMMethod", 0)}}});
  ReadAudioSettings(nullptr);
  EXPECT_EQ(gSettings.SoundSleep, 33u);
  EXPECT_EQ(gSettings.PlayPCMMethod, 0u);
}

/* The value SoundSleep written in several shapes, between two dwords that
 * must be read whatever happens to it. */
struct ShapeCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  const char *line;
  uint32_t expected; // the present value 10 when the data is not taken
};

class SettingsShapeTest : public SettingsTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(SettingsShapeTest, FourBytesOfAnyTypeAreTakenLittleEndianOthersKeepTheValue) {
  // Both neighbours are 1 at load time, so a read that gave up at the odd line would leave
  // AdjustAudio at 1.
  WriteRegistry(
      {{kDefaultKey, {Dword("FromSoundCard", 0), GetParam().line, Dword("AdjustAudio", 0)}}});
  ReadAudioSettings(nullptr);
  EXPECT_EQ(gSettings.SoundSleep, GetParam().expected);
  EXPECT_EQ(gSettings.FromSoundCard, 0u);
  EXPECT_EQ(gSettings.AdjustAudio, 0u);
}

// The size decides, not the type. The bytes 01,02,00,00 give 0x00000201, and "abc" counts as four
// bytes because its terminating zero belongs to the data: 61 62 63 00 gives 0x00636261. Five, two
// or no bytes leave the 10.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SettingsShapeTest,
    testing::Values(ShapeCase{"Binary4", "\"SoundSleep\"=hex:01,02,00,00", 0x201},
                    ShapeCase{"String3", "\"SoundSleep\"=\"abc\"", 0x00636261},
                    ShapeCase{"Qword4", "\"SoundSleep\"=hex(b):ff,00,00,80", 0x800000FF},
                    ShapeCase{"Longer", "\"SoundSleep\"=hex:01,00,00,00,00", 10},
                    ShapeCase{"Shorter", "\"SoundSleep\"=hex:07,00", 10},
                    ShapeCase{"Empty", "\"SoundSleep\"=hex:", 10}),
    [](const testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

TEST_F(SettingsTest, DynamicConfigReplacesDeviceAndStreamUntilTheNextOpen) {
  DynamicConfig config{reinterpret_cast<QuindelHandle>(0x77), 9};
  // Called while the library is still closed; the values are stored all the same.
  QUINDEL_DyUpdataConfig(&config);
  EXPECT_EQ(gState._hDevice.load(), reinterpret_cast<void *>(0x77));
  EXPECT_EQ(gState._byMuxStream.load(), 9);

  Host host;
  OpenOk(host);
  // Open takes both fields from its own parameters, so a configuration set earlier does not
  // survive it.
  EXPECT_EQ(gState._hDevice.load(), host.params.hDevice);
  EXPECT_EQ(gState._byMuxStream.load(), host.params.byMuxStream);

  QUINDEL_DyUpdataConfig(&config);
  EXPECT_EQ(gState._hDevice.load(), reinterpret_cast<void *>(0x77));
  EXPECT_EQ(gState._byMuxStream.load(), 9);
  QUINDEL_DyUpdataConfig(nullptr); // ignored
  EXPECT_EQ(gState._byMuxStream.load(), 9);
}

} // namespace
} // namespace ctl
