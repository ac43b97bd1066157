#pragma once

namespace ostrel {

// The two kinds of live input; a live session keeps one stream per kind.
enum class AudioSource { microphone, system };

}  // namespace ostrel
