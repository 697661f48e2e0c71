// Linux backend of AlarmSound: loops the alarm sound through SDL2's audio (PipeWire, PulseAudio, ALSA, ...).
// wxSound on this platform only knows /dev/dsp and reports success when nothing plays, so it is not used here.
#include "sound/AlarmSound.h"
#include "sound/AlarmSoundTone.h"

#include <SDL.h>
#include <wx/arrstr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <memory>
#include <vector>

namespace {

// What the audio callback reads. It is filled before the device opens and freed only after the device is
// closed (SDL_CloseAudioDevice waits for the callback to finish), and between the two only SDL's audio thread
// touches it, so it needs no lock of its own.
struct LoopBuffer {
    std::vector<Uint8> bytes;  // a whole number of frames in the device's format, never empty
    std::size_t position = 0;
};

void SDLCALL fillLooped(void* userdata, Uint8* stream, int length)
{
    auto* loop = static_cast<LoopBuffer*>(userdata);
    auto remaining = static_cast<std::size_t>(length);
    while (remaining > 0) {
        const std::size_t chunk = std::min(remaining, loop->bytes.size() - loop->position);
        std::memcpy(stream, loop->bytes.data() + loop->position, chunk);
        stream += chunk;
        remaining -= chunk;
        loop->position = (loop->position + chunk) % loop->bytes.size();
    }
}

wxString sdlError()
{
    return wxString::FromUTF8(SDL_GetError());
}

class SdlAlarmSound : public AlarmSound {
public:
    ~SdlAlarmSound() override { stop(); }

    bool startLooped(const wxString& wavPath) override
    {
        stop();
        clearProblems();

        // The subsystem is reference-counted; each start takes one reference and stop() gives it back, so the
        // audio driver is chosen afresh (and SDL_AUDIODRIVER read again) when nothing else holds it.
        // SDL would otherwise take over SIGINT and SIGTERM, and a logout during the alarm would
        // not end the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            addProblem("No audio output could be opened: " + sdlError());
            return false;
        }

        SDL_AudioSpec audioFormat{};
        auto loop = std::make_unique<LoopBuffer>();
        if (!loadWav(wavPath, audioFormat, loop->bytes)) {
            addProblem("Could not load alarm sound " + wavPath + ": " + sdlError() +
                       "; playing the built-in tone instead.");
            audioFormat = toneSpec(loop->bytes);
        }
        audioFormat.callback = fillLooped;
        audioFormat.userdata = loop.get();

        // No allowed changes: SDL converts to whatever the output needs, and the callback always sees the
        // format the samples are in.
        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &audioFormat, &obtained, 0);
        if (device == 0) {
            addProblem("No audio output could be opened: " + sdlError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        loop_ = std::move(loop);
        device_ = device;
        playing_ = true;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void stop() override
    {
        if (device_ == 0) {
            return;
        }
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        loop_.reset();
        playing_ = false;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool isPlaying() const override { return playing_; }

    wxArrayString lastProblems() const override
    {
        std::lock_guard<std::mutex> lock(problemsMutex_);
        return problems_;
    }

private:
    // Loads a WAV file into bytes (trimmed to whole frames) and its format into audioFormat. False, with the reason in
    // SDL_GetError(), when the file cannot be read or holds no sound.
    static bool loadWav(const wxString& wavPath, SDL_AudioSpec& audioFormat, std::vector<Uint8>& bytes)
    {
        Uint8* data = nullptr;
        Uint32 length = 0;
        if (SDL_LoadWAV(static_cast<const char*>(wavPath.fn_str()), &audioFormat, &data, &length) == nullptr) {
            return false;
        }
        const Uint32 frameBytes = SDL_AUDIO_BITSIZE(audioFormat.format) / 8 * audioFormat.channels;
        const Uint32 usable = frameBytes == 0 ? 0 : length - length % frameBytes;
        bytes.assign(data, data + usable);
        SDL_FreeWAV(data);
        if (bytes.empty()) {
            SDL_SetError("the file holds no sound");
            return false;
        }
        return true;
    }

    static SDL_AudioSpec toneSpec(std::vector<Uint8>& bytes)
    {
        const std::vector<std::int16_t> samples = alarmToneSamples();
        bytes.resize(samples.size() * sizeof(std::int16_t));
        std::memcpy(bytes.data(), samples.data(), bytes.size());  // native byte order, as AUDIO_S16SYS says
        SDL_AudioSpec audioFormat{};
        audioFormat.freq = kAlarmToneSampleRate;
        audioFormat.format = AUDIO_S16SYS;
        audioFormat.channels = 1;
        audioFormat.samples = 4096;
        return audioFormat;
    }

    void clearProblems()
    {
        std::lock_guard<std::mutex> lock(problemsMutex_);
        problems_.clear();
    }

    void addProblem(const wxString& line)
    {
        std::lock_guard<std::mutex> lock(problemsMutex_);
        problems_.Add(line);
    }

    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<LoopBuffer> loop_;
    std::atomic<bool> playing_{false};
    mutable std::mutex problemsMutex_;
    wxArrayString problems_;
};

} // namespace

std::unique_ptr<AlarmSound> AlarmSound::create()
{
    return std::make_unique<SdlAlarmSound>();
}
