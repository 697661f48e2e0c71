// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of looped alarm playback through SDL's "disk" audio driver, which writes the played samples to a file
// in real time, and of the built-in tone.
#include "sound/AlarmSound.h"
#include "sound/AlarmSoundSdlLoader.h"
#include "sound/AlarmSoundTone.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kAlarmWav = BELFROST_SOURCE_DIR "/resources/alarm.wav";

std::vector<Uint8> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<Uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::uintmax_t sizeOf(const fs::path& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Waits until the file holds more than `bytes` bytes; false when it does not within a minute (a
// guard against a sound that never plays, not a speed target).
bool waitForOutput(const fs::path& path, std::uintmax_t bytes)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sizeOf(path) <= bytes) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        sleepSeconds(0.02);
    }
    return true;
}

std::size_t leadingZeroBytes(const std::vector<Uint8>& bytes)
{
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] == 0) {
        ++n;
    }
    return n;
}

// Where `played` holds `loop` repeated: a device starts paused, and SDL's audio thread may write a buffer of
// silence before it is unpaused, so the loop can begin after some leading silence.
struct LoopMatch {
    std::size_t start = 0;  // offset of the first loop in `played`
    long mismatch = -1;     // offset of the first byte after `start` that breaks the repetition, or -1
};

LoopMatch matchLoop(const std::vector<Uint8>& played, const std::vector<Uint8>& loop)
{
    LoopMatch match;
    const std::size_t silence = leadingZeroBytes(played);
    const std::size_t loopSilence = leadingZeroBytes(loop);
    if (silence < loopSilence || silence == played.size()) {
        match.mismatch = 0;
        return match;
    }
    match.start = silence - loopSilence;
    for (std::size_t i = match.start; i < played.size(); ++i) {
        if (played[i] != loop[(i - match.start) % loop.size()]) {
            match.mismatch = static_cast<long>(i - match.start);
            break;
        }
    }
    return match;
}

std::vector<Uint8> toneBytes()
{
    const std::vector<std::int16_t> samples = alarmToneSamples();
    std::vector<Uint8> bytes(samples.size() * sizeof(std::int16_t));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Each sound start initialises SDL's audio subsystem and each stop quits it, so the driver and output file
// set here are read afresh by every start.
class AlarmSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        output_ = fs::temp_directory_path() / ("belfrost-sound-" + std::to_string(getpid()) + "-" + name + ".raw");
        useDiskDriver(output_);
    }

    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::error_code ignored;
        fs::remove(output_, ignored);
        fs::remove(garbage_, ignored);
    }

    static void useDiskDriver(const fs::path& output)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    }

    fs::path output_;
    fs::path garbage_;
};

TEST_F(AlarmSoundTest, LoopsTheWavFileUntilStopped)
{
    SDL_AudioSpec audioFormat{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    ASSERT_NE(SDL_LoadWAV(kAlarmWav.c_str(), &audioFormat, &data, &length), nullptr) << SDL_GetError();
    const std::vector<Uint8> wav(data, data + length);
    SDL_FreeWAV(data);
    const double bytesPerSecond = audioFormat.freq * audioFormat.channels * (SDL_AUDIO_BITSIZE(audioFormat.format) / 8.0);
    const double wavSeconds = static_cast<double>(wav.size()) / bytesPerSecond;
    const auto oneBuffer = static_cast<std::uintmax_t>(bytesPerSecond); // more than any silence before the loop

    auto sound = AlarmSound::create();
    ASSERT_TRUE(sound->startLooped(kAlarmWav));
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(sound->lastProblems().IsEmpty()) << sound->lastProblems()[0];
    // More than the whole file has been played: the loop has started again.
    EXPECT_TRUE(waitForOutput(output_, wav.size() + oneBuffer)) << "output stalled at " << sizeOf(output_);
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());

    const std::vector<Uint8> played = readBytes(output_);
    const LoopMatch match = matchLoop(played, wav);
    EXPECT_EQ(match.mismatch, -1) << "the output is not the file's samples repeated";
    EXPECT_GT(played.size() - match.start, wav.size())
        << "played " << static_cast<double>(played.size() - match.start) / bytesPerSecond << " s of a " << wavSeconds << " s file";

    sleepSeconds(0.5);
    EXPECT_EQ(fs::file_size(output_), played.size()) << "output went on after stop()";
    sound->stop();  // a second stop is harmless
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(AlarmSoundTest, UnloadableFilePlaysTheBuiltInTone)
{
    garbage_ = fs::temp_directory_path() / ("belfrost-sound-" + std::to_string(getpid()) + "-garbage.wav");
    std::ofstream(garbage_) << "RIFF but not really a wave file";
    const struct {
        const char* label;
        std::string path;
    } cases[] = {
        {"missing file", (fs::temp_directory_path() / "belfrost-no-such-alarm.wav").string()},
        {"not a WAV", garbage_.string()},
    };
    const std::vector<Uint8> tone = toneBytes();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto sound = AlarmSound::create();
        ASSERT_TRUE(sound->startLooped(wxString::FromUTF8(c.path)));
        EXPECT_TRUE(sound->isPlaying());
        const wxArrayString problems = sound->lastProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].StartsWith("Could not load alarm sound " + wxString::FromUTF8(c.path) + ": "))
            << problems[0];
        EXPECT_TRUE(problems[0].EndsWith("; playing the built-in tone instead.")) << problems[0];
        EXPECT_TRUE(waitForOutput(output_, 8192u + 65536u)) << "output stalled at " << sizeOf(output_);
        sound->stop();

        const std::vector<Uint8> played = readBytes(output_);
        const LoopMatch match = matchLoop(played, tone);
        EXPECT_EQ(match.mismatch, -1) << "the output is not the built-in tone";
        EXPECT_GT(played.size() - match.start, 8192u);
    }
}

TEST_F(AlarmSoundTest, DestroyingAPlayingSoundStopsIt)
{
    auto sound = AlarmSound::create();
    ASSERT_TRUE(sound->startLooped(kAlarmWav));
    ASSERT_TRUE(waitForOutput(output_, 0u)) << "nothing was played";
    sound.reset();
    const auto size = fs::file_size(output_);
    sleepSeconds(0.5); // a bounded "never": the output does not grow after the sound is gone
    EXPECT_EQ(fs::file_size(output_), size);
}

TEST_F(AlarmSoundTest, FailsWhenNoAudioOutputOpens)
{
    const struct {
        const char* label;
        const char* driver;
        fs::path output;
    } cases[] = {
        {"unknown driver", "no-such-audio-driver", output_},
        {"device cannot open", "disk", fs::temp_directory_path() / "belfrost-no-such-dir" / "out.raw"},
    };

    auto sound = AlarmSound::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A working start and stop first: if stop() kept the audio subsystem, the failing driver below would
        // not be picked up.
        useDiskDriver(output_);
        ASSERT_TRUE(sound->startLooped(kAlarmWav));
        sound->stop();

        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv("SDL_DISKAUDIOFILE", c.output.c_str(), 1);
        EXPECT_FALSE(sound->startLooped(kAlarmWav));
        EXPECT_FALSE(sound->isPlaying());
        const wxArrayString problems = sound->lastProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].StartsWith("No audio output could be opened: ")) << problems[0];
        EXPECT_GT(problems[0].length(), wxString("No audio output could be opened: ").length())
            << "the reason is missing";
        sound->stop();  // harmless after a failed start
    }

    useDiskDriver(output_);
    EXPECT_TRUE(sound->startLooped(kAlarmWav)) << "a failed start left the sound unusable";
    EXPECT_TRUE(sound->lastProblems().IsEmpty());
}

// The window program takes SDL2 from its shared library when the alarm first sounds. Without it, a start
// fails the way a start without audio output fails, so that the window rings the system bell instead.
TEST_F(AlarmSoundTest, MissingSoundLibraryFailsCleanlyAndNamesIt)
{
    const struct {
        const char* label;
        std::string library;
        const char* reasonPart;  // in the problem line
    } cases[] = {
        {"no such library", "libbelfrost-no-such-sdl.so.0", "libbelfrost-no-such-sdl.so.0"},
        // A library that loads but is not SDL2: the first missing function is named.
        {"not SDL2", "libc.so.6", "SDL_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto sound = createSdlAlarmSound(c.library);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load is tried again, and fails again
            EXPECT_FALSE(sound->startLooped(kAlarmWav));
            EXPECT_FALSE(sound->isPlaying());
            const wxArrayString problems = sound->lastProblems();
            ASSERT_EQ(problems.size(), 1u);
            const wxString prefix = "No audio output could be opened: the sound library " +
                                    wxString::FromUTF8(c.library) + " could not be loaded: ";
            EXPECT_TRUE(problems[0].StartsWith(prefix)) << problems[0];
            EXPECT_GT(problems[0].length(), prefix.length()) << "the reason is missing";
            EXPECT_NE(problems[0].Mid(prefix.length()).Find(c.reasonPart), wxNOT_FOUND) << problems[0];
            sound->stop();  // harmless after a failed start
            EXPECT_FALSE(fs::exists(output_)) << "something played";
        }
    }

    // The real library still loads and plays afterwards.
    auto sound = AlarmSound::create();
    ASSERT_TRUE(sound->startLooped(kAlarmWav));
    EXPECT_TRUE(sound->isPlaying());
    sleepSeconds(0.3);
    sound->stop();
    EXPECT_GT(fs::file_size(output_), 0u);
}

TEST(AlarmSoundLoaderTest, ResolvesEveryFunctionFromTheSdlLibrary)
{
    std::string error;
    const SdlAudioApi* api = loadSdlAudio(kSdlLibraryName, &error);
    ASSERT_NE(api, nullptr) << error;
    EXPECT_NE(api->setHint, nullptr);
    EXPECT_NE(api->initSubSystem, nullptr);
    EXPECT_NE(api->quitSubSystem, nullptr);
    EXPECT_NE(api->getError, nullptr);
    EXPECT_NE(api->setError, nullptr);
    EXPECT_NE(api->rwFromFile, nullptr);
    EXPECT_NE(api->loadWavRw, nullptr);
    EXPECT_NE(api->freeWav, nullptr);
    EXPECT_NE(api->openAudioDevice, nullptr);
    EXPECT_NE(api->closeAudioDevice, nullptr);
    EXPECT_NE(api->pauseAudioDevice, nullptr);
    // The functions are SDL's own: the test binary links the same library.
    EXPECT_EQ(api->getError, &SDL_GetError);
    EXPECT_EQ(api->openAudioDevice, &SDL_OpenAudioDevice);
    // Loaded once: the second call gives the same functions.
    EXPECT_EQ(loadSdlAudio(kSdlLibraryName, &error), api);

    error.clear();
    EXPECT_EQ(loadSdlAudio("libbelfrost-no-such-sdl.so.0", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(AlarmToneTest, IsAnAudibleUnclippedLoopThatStartsAndEndsSilent)
{
    const std::vector<std::int16_t> samples = alarmToneSamples();
    const double seconds = static_cast<double>(samples.size()) / kAlarmToneSampleRate;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 2.0);

    int peak = 0;
    std::size_t silent = 0;
    for (std::int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        silent += s == 0;
    }
    EXPECT_GT(peak, 32767 / 4) << "too quiet to wake anyone";
    EXPECT_LT(peak, 32767) << "clipped";
    EXPECT_GT(silent, samples.size() / 5) << "no pause between the beeps and the next loop";
    // The loop seam must not click: it joins the last sample to the first.
    EXPECT_LT(std::abs(samples.front()), 100);
    EXPECT_LT(std::abs(samples.back()), 100);
}

TEST(AlarmToneTest, WavBytesDecodeToTheSameSamples)
{
    const std::vector<std::int16_t> samples = alarmToneSamples();
    std::vector<std::uint8_t> wav = alarmToneWav();
    ASSERT_EQ(wav.size(), 44 + samples.size() * 2);

    SDL_AudioSpec audioFormat{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    ASSERT_NE(SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &audioFormat, &data, &length),
              nullptr)
        << SDL_GetError();
    EXPECT_EQ(audioFormat.freq, kAlarmToneSampleRate);
    EXPECT_EQ(audioFormat.channels, 1);
    EXPECT_EQ(audioFormat.format, AUDIO_S16SYS);
    ASSERT_EQ(length, samples.size() * 2);
    EXPECT_EQ(std::memcmp(data, samples.data(), length), 0);
    SDL_FreeWAV(data);
}

} // namespace
