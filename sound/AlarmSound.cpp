// SPDX-License-Identifier: GPL-3.0-or-later
// Code shared by the alarm sound backends: the built-in tone and its WAV form.
#include "sound/AlarmSound.h"
#include "sound/AlarmSoundTone.h"

#include <algorithm>
#include <cmath>

namespace {

// Computes the built-in alarm tone from a small table of beeps and can wrap it as a mono 16-bit
// WAV file in memory. The samples cover one pass of the loop, trailing silence included, so a
// player repeats them end to end. The WAV form is built from those same samples, with the header
// fields written byte by byte, low byte first, whatever the machine's own order. The volume curve
// stands apart, and nothing here keeps state between calls.
constexpr double kPi = 3.14159265358979323846;

struct Beep {
    double startSeconds;
    double frequency;
};

constexpr double kLoopSeconds = 1.5;
constexpr double kBeepSeconds = 0.16;
// Raised-cosine fade at each end of a beep: a sine cut off mid-wave clicks.
constexpr double kFadeSeconds = 0.01;
constexpr double kAmplitude = 0.45;  // of full scale; the second harmonic adds at most a fifth of it
constexpr Beep kBeeps[] = {{0.00, 880.0}, {0.22, 660.0}, {0.44, 880.0}, {0.66, 660.0}};

void putLe16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    putLe16(out, value & 0xffff);
    putLe16(out, value >> 16);
}

// The array reference admits only four-character literals; their terminating zero is not written.
void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

double perceivedGain(double volume)
{
    if (volume <= 0)
        return 0.0;
    // Volume 1 gives -40 dB, a factor of 0.01; 50.5 gives -20 dB, 0.1; 100 or more gives 1.
    const double db = -40.0 + 40.0 * (std::min(volume, 100.0) - 1.0) / 99.0;
    return std::pow(10.0, db / 20.0);
}

std::vector<std::int16_t> alarmToneSamples()
{
    const auto total = static_cast<std::size_t>(kLoopSeconds * kAlarmToneSampleRate);
    std::vector<std::int16_t> samples(total, 0);
    const auto beepLength = static_cast<std::size_t>(kBeepSeconds * kAlarmToneSampleRate);
    const double fadeLength = kFadeSeconds * kAlarmToneSampleRate;
    for (const Beep& beep : kBeeps) {
        const auto start = static_cast<std::size_t>(beep.startSeconds * kAlarmToneSampleRate);
        for (std::size_t i = 0; i < beepLength && start + i < total; ++i) {
            const double t = static_cast<double>(i) / kAlarmToneSampleRate;
            // Distance in samples to the nearer end of the beep: 0 at its first and last sample,
            // so the envelope starts and ends at zero.
            const double fromEdge = static_cast<double>(std::min(i, beepLength - 1 - i));
            const double envelope = fromEdge >= fadeLength ? 1.0 : 0.5 - 0.5 * std::cos(kPi * fromEdge / fadeLength);
            const double wave = std::sin(2 * kPi * beep.frequency * t) + 0.2 * std::sin(4 * kPi * beep.frequency * t);
            // The peak stays within 0.45 * 1.2 = 0.54 of full scale, so the cast cannot overflow.
            samples[start + i] = static_cast<std::int16_t>(std::lround(32767.0 * kAmplitude * envelope * wave));
        }
    }
    return samples;
}

std::vector<std::uint8_t> wavFileBytes(const std::vector<std::int16_t>& samples, int sampleRate)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // Counts what follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's header, then the samples.
    putLe32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLe32(out, 16);                                         // size of the format chunk
    putLe16(out, 1);                                          // PCM
    putLe16(out, 1);                                          // mono
    putLe32(out, static_cast<std::uint32_t>(sampleRate));
    putLe32(out, static_cast<std::uint32_t>(sampleRate) * 2); // bytes per second
    putLe16(out, 2);                                          // bytes per frame
    putLe16(out, 16);                                         // bits per sample
    putTag(out, "data");
    putLe32(out, dataBytes);
    for (std::int16_t sample : samples) {
        putLe16(out, static_cast<std::uint16_t>(sample));
    }
    return out;
}

std::vector<std::uint8_t> alarmToneWav()
{
    return wavFileBytes(alarmToneSamples(), kAlarmToneSampleRate);
}
