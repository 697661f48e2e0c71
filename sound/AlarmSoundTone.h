// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in alarm tone, generated in memory, for when the alarm sound file cannot be played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kAlarmToneSampleRate = 22050;

// One loop of the tone (a two-tone beep pattern, then a pause): 16-bit mono PCM at kAlarmToneSampleRate.
std::vector<std::int16_t> alarmToneSamples();

// A complete WAV file (RIFF, 16-bit mono PCM) holding the given samples.
std::vector<std::uint8_t> wavFileBytes(const std::vector<std::int16_t>& samples, int sampleRate);

// alarmToneSamples() as a complete WAV file.
std::vector<std::uint8_t> alarmToneWav();
