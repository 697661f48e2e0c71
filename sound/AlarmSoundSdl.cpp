// SPDX-License-Identifier: GPL-3.0-or-later
// Linux backend of AlarmSound: loops the alarm sound through SDL2's audio (PipeWire, PulseAudio, ALSA, ...).
// wxSound on this platform only knows /dev/dsp and reports success when nothing plays, so it is not used here.
// SDL2 is loaded when the sound first starts (AlarmSoundSdlLoader.h), not at program start.
#include "sound/AlarmSound.h"
#include "sound/AlarmSoundSdlLoader.h"
#include "sound/AlarmSoundTone.h"
#include "sound/SoundFile.h"

#include <SDL.h>
#include <wx/arrstr.h>
#include <wx/translation.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <vector>

namespace {

// What the audio callback reads. It is filled before the device opens and freed only after the device is
// closed (SDL_CloseAudioDevice waits for the callback to finish), and between the two only SDL's audio thread
// touches it, so it needs no lock of its own (`finished` is read from outside).
struct LoopBuffer {
    // The user's file, read a little at a time: 16-bit frames at its own rate and channels.
    const SndfileApi* sndfile = nullptr;
    SNDFILE* file = nullptr;
    std::string fileName;
    int channels = 1;
    bool firstPass = true;     // the first time through the file: is any of it louder than silence?
    int firstPassPeak = 0;
    long long passFrames = 0;  // frames read since the file last started
    // Otherwise, or once the file fails: a loop in memory, a whole number of frames in the device's format.
    std::vector<Uint8> bytes;
    std::size_t position = 0;
    bool samples16 = false;    // the device's samples are 16-bit, so that loudness can be applied
    double gain = 1.0;         // perceivedGain(volume)
    int volume = 100;
    long long fadeFrames = 0;
    long long limitFrames = 0; // 0: no end
    long long played = 0;      // frames played
    int frameBytes = 2;
    std::atomic<bool> finished{false};
    std::function<void(const char* reason)> failed; // the file gave way to the built-in sound, and why
};

// Why the user's file gives way while it plays. The sentences are put together on the GUI thread before the
// sound starts, as the catalogue is not for the sound thread, and the sound thread picks one of them.
const char* const kStoppedGivingSound = wxTRANSLATE("it stopped giving sound while playing");
const char* const kSilentFile = wxTRANSLATE("it is silent");
const char* const kNotStartedAgain = wxTRANSLATE("it could not be started again");

// Why a sound file cannot be played: the library that decodes it could not be loaded, for `reason`.
wxString decoderNotLoaded(const std::string& reason)
{
    // TRANSLATORS: why a sound file cannot be used: %1$s is the decoding library's file name, %2$s why it could
    // not be loaded.
    return wxString::Format(_("the decoding library %1$s could not be loaded: %2$s"), kSndfileLibraryName,
                            wxString::FromUTF8(reason));
}

void fillFromLoop(LoopBuffer* loop, Uint8* stream, std::size_t remaining)
{
    while (remaining > 0) {
        const std::size_t chunk = std::min(remaining, loop->bytes.size() - loop->position);
        std::memcpy(stream, loop->bytes.data() + loop->position, chunk);
        stream += chunk;
        remaining -= chunk;
        loop->position = (loop->position + chunk) % loop->bytes.size();
    }
}

void giveUpFile(LoopBuffer* loop, const char* reason)
{
    loop->sndfile->close(loop->file);
    loop->file = nullptr;
    if (loop->failed)
        loop->failed(reason);
}

// Reads the file into `stream`, starting it again at its end; false when the file fails (the rest is
// left for the built-in loop).
std::size_t fillFromFile(LoopBuffer* loop, Uint8* stream, std::size_t frames)
{
    auto* out = reinterpret_cast<short*>(stream);
    std::size_t done = 0;
    while (done < frames) {
        const sf_count_t got = loop->sndfile->readfShort(loop->file, out + done * static_cast<std::size_t>(loop->channels),
                                                        static_cast<sf_count_t>(frames - done));
        if (got > 0) {
            if (loop->firstPass)
                for (sf_count_t i = 0; i < got * loop->channels; ++i)
                    loop->firstPassPeak = std::max(loop->firstPassPeak, std::abs(static_cast<int>(out[done * static_cast<std::size_t>(loop->channels) + static_cast<std::size_t>(i)])));
            done += static_cast<std::size_t>(got);
            loop->passFrames += got;
            continue;
        }
        // The end of the file, or a read that failed.
        if (loop->passFrames == 0) {
            giveUpFile(loop, kStoppedGivingSound);
            return done;
        }
        if (loop->firstPass && loop->firstPassPeak <= kSilentPeak) {
            giveUpFile(loop, kSilentFile);
            return done;
        }
        loop->firstPass = false;
        loop->passFrames = 0;
        if (loop->sndfile->seek(loop->file, 0, SEEK_SET) != 0) {
            giveUpFile(loop, kNotStartedAgain);
            return done;
        }
    }
    return done;
}

void SDLCALL fillLooped(void* userdata, Uint8* stream, int length)
{
    auto* loop = static_cast<LoopBuffer*>(userdata);
    const auto total = static_cast<std::size_t>(length);
    std::size_t filled = 0;
    if (loop->file != nullptr)
        filled = fillFromFile(loop, stream, total / static_cast<std::size_t>(loop->frameBytes)) *
                 static_cast<std::size_t>(loop->frameBytes);
    fillFromLoop(loop, stream + filled, total - filled);

    const long long frames = static_cast<long long>(total) / loop->frameBytes;
    if (loop->samples16 && (loop->gain != 1.0 || loop->played < loop->fadeFrames)) {
        auto* samples = reinterpret_cast<Sint16*>(stream);
        const int channels = loop->frameBytes / 2;
        for (long long f = 0; f < frames; ++f) {
            const long long at = loop->played + f;
            const double gain = at < loop->fadeFrames
                                    ? perceivedGain(loop->volume * static_cast<double>(at) / static_cast<double>(loop->fadeFrames))
                                    : loop->gain;
            for (int c = 0; c < channels; ++c) {
                Sint16& sample = samples[f * channels + c];
                sample = static_cast<Sint16>(std::lround(sample * gain));
            }
        }
    }
    if (loop->limitFrames > 0 && loop->played + frames > loop->limitFrames) {
        const long long keep = std::max(0LL, loop->limitFrames - loop->played);
        std::memset(stream + keep * loop->frameBytes, 0, static_cast<std::size_t>((frames - keep) * loop->frameBytes));
        loop->finished = true;
    }
    loop->played += frames;
}

// The built-in sound, 16-bit mono at `fromRate`, as 16-bit frames at `toRate` with `channels` channels
// (the same on each): what follows the user's file when it fails while playing.
std::vector<Uint8> resampled(const std::vector<Sint16>& mono, int fromRate, int toRate, int channels)
{
    const auto outFrames = static_cast<std::size_t>(static_cast<double>(mono.size()) * toRate / fromRate);
    std::vector<Sint16> out(std::max<std::size_t>(outFrames, 1) * static_cast<std::size_t>(channels), 0);
    for (std::size_t f = 0; f < outFrames; ++f) {
        const double at = static_cast<double>(f) * fromRate / toRate;
        const auto i = static_cast<std::size_t>(at);
        const double frac = at - static_cast<double>(i);
        const double a = mono[std::min(i, mono.size() - 1)];
        const double b = mono[std::min(i + 1, mono.size() - 1)];
        const auto v = static_cast<Sint16>(std::lround(a + (b - a) * frac));
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
    std::vector<Uint8> bytes(out.size() * sizeof(Sint16));
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

class SdlAlarmSound : public AlarmSound {
public:
    explicit SdlAlarmSound(const std::string& libraryName) : libraryName_(libraryName) {}
    ~SdlAlarmSound() override { stop(); }

    bool start(const SoundChoice& choice) override
    {
        stop();
        clearProblems();

        if (sdl_ == nullptr) {
            std::string reason;
            sdl_ = loadSdlAudio(libraryName_, &reason);
            if (sdl_ == nullptr) {
                addProblem(wxString::Format(
                    // TRANSLATORS: %1$s is the sound library's file name, %2$s why it could not be loaded.
                    _("No audio output could be opened: the sound library %1$s could not be loaded: %2$s"),
                    wxString::FromUTF8(libraryName_), wxString::FromUTF8(reason)));
                return false;
            }
        }

        // The subsystem is reference-counted; each start takes one reference and stop() gives it back, so the
        // audio driver is chosen afresh (and SDL_AUDIODRIVER read again) when nothing else holds it.
        // SDL would otherwise take over SIGINT and SIGTERM, and a logout during the alarm would
        // not end the program.
        sdl_->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl_->initSubSystem(SDL_INIT_AUDIO) != 0) {
            addProblem(noAudioOutput(sdlError()));
            return false;
        }

        SDL_AudioSpec audioFormat{};
        auto loop = std::make_unique<LoopBuffer>();
        if (!choice.file.empty())
            openFile(choice.file, *loop, audioFormat);
        if (loop->file != nullptr) {
            // Ready before it plays: what follows the file if it fails while playing.
            SDL_AudioSpec builtInFormat{};
            std::vector<Uint8> builtIn;
            std::vector<Sint16> mono;
            if (loadWav(*sdl_, choice.builtIn, builtInFormat, builtIn) && builtInFormat.format == AUDIO_S16SYS &&
                builtInFormat.channels == 1) {
                mono.resize(builtIn.size() / 2);
                std::memcpy(mono.data(), builtIn.data(), mono.size() * 2);
            } else {
                mono = alarmToneSamples();
                builtInFormat.freq = kAlarmToneSampleRate;
            }
            loop->bytes = resampled(mono, builtInFormat.freq, audioFormat.freq, audioFormat.channels);
            std::map<const char*, wxString> sentences;
            for (const char* reason : {kStoppedGivingSound, kSilentFile, kNotStartedAgain})
                // TRANSLATORS: %1$s is the sound file's name, %2$s why it stopped, e.g. "it is silent".
                sentences[reason] = wxString::Format(_("The alarm sound %1$s stopped: %2$s; playing the built-in "
                                                       "sound instead."),
                                                     choice.file, wxGetTranslation(reason));
            loop->failed = [this, sentences](const char* reason) { addProblem(sentences.at(reason)); };
        } else if (!loadWav(*sdl_, choice.builtIn, audioFormat, loop->bytes)) {
            // TRANSLATORS: %1$s is the sound file's name, %2$s why it could not be loaded.
            addProblem(wxString::Format(_("Could not load alarm sound %1$s: %2$s; playing the built-in tone instead."),
                                        choice.builtIn, sdlError()));
            audioFormat = toneSpec(loop->bytes);
        }
        loop->samples16 = audioFormat.format == AUDIO_S16SYS;
        loop->frameBytes = static_cast<int>(SDL_AUDIO_BITSIZE(audioFormat.format) / 8 * audioFormat.channels);
        loop->volume = std::clamp(choice.volume, 0, 100);
        loop->gain = perceivedGain(loop->volume);
        loop->fadeFrames = static_cast<long long>(choice.fadeSeconds) * audioFormat.freq;
        loop->limitFrames = static_cast<long long>(choice.limitSeconds) * audioFormat.freq;
        audioFormat.callback = fillLooped;
        audioFormat.userdata = loop.get();

        // No allowed changes: SDL converts to whatever the output needs, and the callback always sees the
        // format the samples are in.
        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID device = sdl_->openAudioDevice(nullptr, 0, &audioFormat, &obtained, 0);
        if (device == 0) {
            addProblem(noAudioOutput(sdlError()));
            if (loop->file != nullptr)
                loop->sndfile->close(loop->file);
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
        if (loop_->file != nullptr)
            loop_->sndfile->close(loop_->file);
        loop_.reset();
        playing_ = false;
        sdl_->quitSubSystem(SDL_INIT_AUDIO);
    }

    bool isPlaying() const override { return playing_ && !(loop_ && loop_->finished); }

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
            // TRANSLATORS: why a sound file could not be loaded.
            sdl.setError("%s", _("the file holds no sound").utf8_str().data());
            return false;
        }
        return true;
    }

    // Opens the user's file for streaming into `loop`, with the device format it needs; when it cannot be
    // played, says why and leaves `loop` without a file.
    void openFile(const wxString& path, LoopBuffer& loop, SDL_AudioSpec& audioFormat)
    {
        const std::string name(path.fn_str());
        std::string problem;
        const SndfileApi* api = loadSndfile(kSndfileLibraryName, &problem);
        if (api == nullptr)
            problem = decoderNotLoaded(problem).utf8_string();
        else
            problem = soundFileProblem(*api, name, false);
        SF_INFO info{};
        SNDFILE* file = nullptr;
        if (problem.empty()) {
            file = api->open(name.c_str(), SFM_READ, &info);
            if (file == nullptr)
                // TRANSLATORS: why a sound file cannot be used; %s is the decoding library's reason.
                problem = wxString::Format(_("it is not audio (%s)"), wxString::FromUTF8(api->strerror(nullptr)))
                              .utf8_string();
            else if (info.channels != 1 && info.channels != 2 && info.channels != 4 && info.channels != 6 &&
                     info.channels != 8)
                // TRANSLATORS: why a sound file cannot be used; %d is its number of channels (3, 5, 7, or more than 8).
                problem = wxString::Format(
                              wxPLURAL("it has %d channel", "it has %d channels", static_cast<unsigned>(info.channels)),
                              info.channels)
                              .utf8_string();
        }
        if (!problem.empty()) {
            if (file != nullptr)
                api->close(file);
            // TRANSLATORS: %1$s is the sound file's name, %2$s why it cannot be played, e.g. "it is silent".
            addProblem(wxString::Format(_("The alarm sound %1$s cannot be played: %2$s; playing the built-in sound "
                                          "instead."),
                                        path, wxString::FromUTF8(problem)));
            return;
        }
        loop.sndfile = api;
        loop.file = file;
        loop.fileName = name;
        loop.channels = info.channels;
        audioFormat.freq = info.samplerate;
        audioFormat.format = AUDIO_S16SYS;
        audioFormat.channels = static_cast<Uint8>(info.channels);
        audioFormat.samples = 4096;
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

    static wxString noAudioOutput(const wxString& why)
    {
        // TRANSLATORS: %s is the sound library's reason.
        return wxString::Format(_("No audio output could be opened: %s"), why);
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

wxString AlarmSound::fileProblem(const wxString& path)
{
    std::string reason;
    const SndfileApi* api = loadSndfile(kSndfileLibraryName, &reason);
    if (api == nullptr)
        return decoderNotLoaded(reason);
    return wxString::FromUTF8(soundFileProblem(*api, std::string(path.fn_str()), true));
}

wxString AlarmSound::fileFilter()
{
    // TRANSLATORS: a choice of the file dialog; the patterns in brackets stay as they are.
    return _("Sound files (*.wav;*.ogg;*.oga;*.flac;*.mp3)") +
           "|*.wav;*.WAV;*.ogg;*.OGG;*.oga;*.flac;*.FLAC;*.mp3;*.MP3|" +
           // TRANSLATORS: a choice of the file dialog; the pattern in brackets stays as it is.
           _("All files (*)") + "|*";
}
