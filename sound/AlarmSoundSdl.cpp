// Linux backend of AlarmSound: loops the alarm sound through SDL2's audio (PipeWire, PulseAudio, ALSA, ...).
// wxSound on this platform only knows /dev/dsp and reports success when nothing plays, so it is not used here.
// SDL2 is loaded when the sound first starts (AlarmSoundSdlLoader.h), not at program start.
#include "sound/AlarmSound.h"
#include "sound/AlarmSoundSdlLoader.h"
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

class SdlAlarmSound : public AlarmSound {
public:
    explicit SdlAlarmSound(const std::string& libraryName) : libraryName_(libraryName) {}
    ~SdlAlarmSound() override { stop(); }

    bool startLooped(const wxString& wavPath) override
    {
        stop();
        clearProblems();

        if (sdl_ == nullptr) {
            std::string reason;
            sdl_ = loadSdlAudio(libraryName_, &reason);
            if (sdl_ == nullptr) {
                addProblem("No audio output could be opened: the sound library " + wxString::FromUTF8(libraryName_) +
                           " could not be loaded: " + wxString::FromUTF8(reason));
                return false;
            }
        }

        // The subsystem is reference-counted; each start takes one reference and stop() gives it back, so the
        // audio driver is chosen afresh (and SDL_AUDIODRIVER read again) when nothing else holds it.
        // SDL would otherwise take over SIGINT and SIGTERM, and a logout during the alarm would
        // not end the program.
        sdl_->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl_->initSubSystem(SDL_INIT_AUDIO) != 0) {
            addProblem("No audio output could be opened: " + sdlError());
            return false;
        }

        SDL_AudioSpec audioFormat{};
        auto loop = std::make_unique<LoopBuffer>();
        if (!loadWav(*sdl_, wavPath, audioFormat, loop->bytes)) {
            addProblem("Could not load alarm sound " + wavPath + ": " + sdlError() +
                       "; playing the built-in tone instead.");
            audioFormat = toneSpec(loop->bytes);
        }
        audioFormat.callback = fillLooped;
        audioFormat.userdata = loop.get();

        // No allowed changes: SDL converts to whatever the output needs, and the callback always sees the
        // format the samples are in.
        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID device = sdl_->openAudioDevice(nullptr, 0, &audioFormat, &obtained, 0);
        if (device == 0) {
            addProblem("No audio output could be opened: " + sdlError());
            sdl_->quitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        loop_ = std::move(loop);
        device_ = device;
        playing_ = true;
        sdl_->pauseAudioDevice(device_, 0);
        return true;
    }

    void stop() override
    {
        if (device_ == 0) {
            return;
        }
        sdl_->closeAudioDevice(device_);
        device_ = 0;
        loop_.reset();
        playing_ = false;
        sdl_->quitSubSystem(SDL_INIT_AUDIO);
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
    static bool loadWav(const SdlAudioApi& sdl, const wxString& wavPath, SDL_AudioSpec& audioFormat,
                        std::vector<Uint8>& bytes)
    {
        Uint8* data = nullptr;
        Uint32 length = 0;
        // What the SDL_LoadWAV macro does.
        SDL_RWops* file = sdl.rwFromFile(static_cast<const char*>(wavPath.fn_str()), "rb");
        if (sdl.loadWavRw(file, 1, &audioFormat, &data, &length) == nullptr) {
            return false;
        }
        const Uint32 frameBytes = SDL_AUDIO_BITSIZE(audioFormat.format) / 8 * audioFormat.channels;
        const Uint32 usable = frameBytes == 0 ? 0 : length - length % frameBytes;
        bytes.assign(data, data + usable);
        sdl.freeWav(data);
        if (bytes.empty()) {
            sdl.setError("%s", "the file holds no sound");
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

    wxString sdlError() const { return wxString::FromUTF8(sdl_->getError()); }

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

    const std::string libraryName_;
    const SdlAudioApi* sdl_ = nullptr;  // loaded at the first start
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<LoopBuffer> loop_;
    std::atomic<bool> playing_{false};
    mutable std::mutex problemsMutex_;
    wxArrayString problems_;
};

} // namespace

std::unique_ptr<AlarmSound> createSdlAlarmSound(const std::string& libraryName)
{
    return std::make_unique<SdlAlarmSound>(libraryName);
}

std::unique_ptr<AlarmSound> AlarmSound::create()
{
    return createSdlAlarmSound(kSdlLibraryName);
}
