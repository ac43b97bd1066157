#include "app/Store/RecordingPlayback.hpp"

#include "app/Support/Log.hpp"
#include "platform/Audio/PortAudioOutput.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace wendlow {

namespace {
class Playing final : public AudioFilePlayer {
public:
    explicit Playing(std::unique_ptr<platform::AudioPlayback> p) : playback_(std::move(p)) {}
    void stop() override { playback_->stop(); }

private:
    std::unique_ptr<platform::AudioPlayback> playback_;
};
}  // namespace

AudioFilePlayerFactory recordingPlayback(std::shared_ptr<platform::AudioOutput> output) {
    return [output](const std::filesystem::path& file,
                    std::function<void()> onFinished) -> std::unique_ptr<AudioFilePlayer> {
        std::vector<float> samples;
        try {
            samples = ostrel::AudioConverter().resampleAudioFile(file);
        } catch (const std::exception& e) {
            Log::app.error("recording cannot be played: %s", e.what());
            return nullptr;
        }
        auto playback = output->play(std::move(samples), 16000.0, std::move(onFinished));
        if (!playback) return nullptr;
        return std::make_unique<Playing>(std::move(playback));
    };
}

std::shared_ptr<platform::AudioOutput> defaultAudioOutput() { return std::make_shared<platform::PortAudioOutput>(); }

}  // namespace wendlow
