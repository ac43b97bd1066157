#pragma once

#include "app/Store/RecordingPlayer.hpp"
#include "platform/Audio/AudioOutput.hpp"

namespace wendlow {

// Plays recordings through `output`: the file is decoded to 16 kHz mono samples first.
// A file that cannot be decoded, or no output device, gives no player.
AudioFilePlayerFactory recordingPlayback(std::shared_ptr<platform::AudioOutput> output);

// The real output device.
std::shared_ptr<platform::AudioOutput> defaultAudioOutput();

}  // namespace wendlow
