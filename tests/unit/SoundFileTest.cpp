// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own alarm sound, played through SDL's "disk" audio driver (which writes what is played to
// a file in real time) from files that sox makes for each test: a chosen Ogg file plays, loudness follows
// the volume, the fade rises, and a file that cannot be played gives the built-in sound with one line.
#include "sound/AlarmSound.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kAlarmWav = BELFROST_SOURCE_DIR "/resources/alarm.wav";

class SoundFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = home.dir() + "/played.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // Makes a sound file with sox: `effects` after "sox -n <options> <file>".
    std::string make(const std::string& name, const std::string& options, const std::string& effects)
    {
        const std::string path = home.dir() + "/" + name;
        const std::string command = "sox -n " + options + " '" + path + "' " + effects + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    // Plays `choice` for `seconds` and returns the 16-bit samples the device was given.
    std::vector<std::int16_t> play(const SoundChoice& choice, double seconds, wxArrayString* problems = nullptr)
    {
        auto sound = AlarmSound::create();
        EXPECT_TRUE(sound->start(choice));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        if (problems)
            *problems = sound->lastProblems();
        sound->stop();
        std::ifstream in(output, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    TempHome home;
    std::string output;
};

SoundChoice choose(const std::string& file, int volume = 100, int fade = 0)
{
    SoundChoice c;
    c.file = wxString::FromUTF8(file);
    c.builtIn = wxString::FromUTF8(kAlarmWav);
    c.volume = volume;
    c.fadeSeconds = fade;
    return c;
}

// The root mean square of samples [from, to), as a fraction of full scale.
double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    to = std::min(to, s.size());
    if (from >= to)
        return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from)) / 32768.0;
}

// Where the sound begins: SDL may write silence before the device is unpaused.
std::size_t firstSound(const std::vector<std::int16_t>& s)
{
    std::size_t i = 0;
    while (i < s.size() && std::abs(s[i]) < 8)
        ++i;
    return i;
}

// Sign changes per second of one channel of interleaved samples: twice the main frequency of a sine.
double crossingsPerSecond(const std::vector<std::int16_t>& s, std::size_t from, int channels, int rate)
{
    int crossings = 0;
    std::size_t frames = 0;
    for (std::size_t i = from + static_cast<std::size_t>(channels); i < s.size();
         i += static_cast<std::size_t>(channels)) {
        ++frames;
        if ((s[i] >= 0) != (s[i - static_cast<std::size_t>(channels)] >= 0))
            ++crossings;
    }
    return frames == 0 ? 0 : crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

} // namespace

TEST_F(SoundFileTest, AChosenOggFilePlaysAtItsOwnRateAndChannelsAndLoops)
{
    // A 0.5 s stereo 440 Hz Ogg Vorbis file: over 1.5 s it must have started again.
    const std::string ogg = make("tone.ogg", "-r 44100 -c 2", "synth 0.5 sine 440 vol 0.5");
    wxArrayString problems;
    const std::vector<std::int16_t> played = play(choose(ogg), 1.5, &problems);
    EXPECT_TRUE(problems.empty()) << problems[0];
    const std::size_t start = firstSound(played);
    ASSERT_GT(played.size(), start + 44100 * 2) << "less than a second was played";
    // Stereo at 44.1 kHz, 440 Hz: 880 sign changes a second on the left channel, both channels alike.
    EXPECT_NEAR(crossingsPerSecond(played, start - start % 2, 2, 44100), 880.0, 20.0);
    EXPECT_NEAR(rms(played, start, played.size()), 0.5 / std::sqrt(2.0), 0.05);
    // Still sounding in its last tenth of a second: the file was started again at its end.
    EXPECT_GT(rms(played, played.size() - 4410 * 2, played.size()), 0.2);
}

TEST_F(SoundFileTest, LoudnessFollowsTheVolumeOnADecibelLine)
{
    const std::string wav = make("tone.wav", "-r 22050 -c 1 -b 16", "synth 2 sine 1000 vol 0.5");
    const std::vector<std::int16_t> full = play(choose(wav, 100), 0.8);
    const double fullLevel = rms(full, firstSound(full), full.size());
    ASSERT_GT(fullLevel, 0.3);
    struct Case {
        int volume;
        double db; // against volume 100
    } cases[] = {{75, -10.1}, {50, -20.2}, {1, -40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        const std::vector<std::int16_t> s = play(choose(wav, c.volume), 0.8);
        const double level = rms(s, firstSound(s), s.size());
        ASSERT_GT(level, 0.0);
        EXPECT_NEAR(20 * std::log10(level / fullLevel), c.db, 0.6);
    }
    const std::vector<std::int16_t> silent = play(choose(wav, 0), 0.5);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), std::int16_t{0}), static_cast<long>(silent.size()));
}

TEST_F(SoundFileTest, TheFadeRisesFromQuietToTheVolumeOverFadeSeconds)
{
    const std::string wav = make("tone.wav", "-r 8000 -c 1 -b 16", "synth 4 sine 500 vol 0.5");
    const std::vector<std::int16_t> s = play(choose(wav, 100, 2), 3.0);
    // The device's silence before it was unpaused comes first; the fade counts from the first frame played.
    std::size_t start = 0;
    while (start < s.size() && s[start] == 0)
        ++start;
    ASSERT_GT(s.size(), start + 8000 * 5 / 2);
    std::vector<double> quarters; // level of each quarter second
    for (std::size_t at = start; at + 2000 <= start + 8000 * 5 / 2; at += 2000)
        quarters.push_back(rms(s, at, at + 2000));
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_GT(quarters[i], quarters[i - 1]) << "quarter " << i;
    EXPECT_LT(quarters[0], 0.01);                         // quiet at first
    EXPECT_NEAR(quarters[8], 0.5 / std::sqrt(2.0), 0.02); // the full volume after 2 s
    EXPECT_NEAR(quarters[9], quarters[8], 0.01);
}

// Each file that cannot be played gives the built-in sound, never silence, with one line naming the
// file and the reason: at once when the file says so on opening or its whole check is remembered, and at
// the end of its first time through when only playing shows it is silent.
TEST_F(SoundFileTest, AFileThatCannotBePlayedGivesTheBuiltInSoundWithOneLine)
{
    const std::string broken = home.dir() + "/broken.ogg";
    std::ofstream(broken) << "OggS but nothing after it";
    const std::string dir = home.dir() + "/a-folder.wav";
    fs::create_directory(dir);
    struct Case {
        const char* what;
        std::string path;
        bool checkFirst; // the dialog's whole check has been remembered
        const char* line;
        const char* reason; // what fileProblem() says
    } cases[] = {
        {"missing", home.dir() + "/no-such.ogg", false, "cannot be played: it is missing;", "it is missing"},
        {"broken", broken, false, "cannot be played: it is not audio", "it is not audio"},
        {"a folder", dir, false, "cannot be played: it is a folder, not a file;", "it is a folder, not a file"},
        {"too short", make("short.wav", "-r 8000 -c 1 -b 16", "synth 0.05 sine 440"), false,
         "cannot be played: it is shorter than 0.1 s;", "it is shorter than 0.1 s"},
        {"silent, found while playing", make("quiet.wav", "-r 8000 -c 1 -b 16", "synth 0.5 sine 440 vol -70dB"), false,
         "stopped: it is silent;", "it is silent"},
        {"silent, checked before", make("quiet2.flac", "-r 8000 -c 1 -b 16", "synth 0.5 sine 440 vol -70dB"), true,
         "cannot be played: it is silent;", "it is silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.checkFirst) {
            EXPECT_EQ(AlarmSound::fileProblem(wxString::FromUTF8(c.path)), c.reason);
        }
        wxArrayString problems;
        const std::vector<std::int16_t> played = play(choose(c.path), 1.5, &problems);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].StartsWith("The alarm sound " + wxString::FromUTF8(c.path) + " ")) << problems[0];
        EXPECT_NE(problems[0].Find(c.line), wxNOT_FOUND) << problems[0];
        EXPECT_TRUE(problems[0].EndsWith("; playing the built-in sound instead.")) << problems[0];
        // The built-in sound is heard in the last half second.
        EXPECT_GT(rms(played, played.size() - played.size() / 3, played.size()), 0.05);
        EXPECT_TRUE(AlarmSound::fileProblem(wxString::FromUTF8(c.path)).StartsWith(c.reason))
            << AlarmSound::fileProblem(wxString::FromUTF8(c.path));
    }
    // A good file has no problem, and its remembered check is renewed when the file changes.
    const std::string good = make("good.ogg", "-r 22050 -c 1", "synth 0.5 sine 440");
    EXPECT_EQ(AlarmSound::fileProblem(wxString::FromUTF8(good)), "");
    make("good.ogg", "-r 22050 -c 1", "synth 0.5 sine 440 vol -70dB");
    fs::last_write_time(good, fs::last_write_time(good) + std::chrono::seconds(2));
    EXPECT_EQ(AlarmSound::fileProblem(wxString::FromUTF8(good)), "it is silent");
}
