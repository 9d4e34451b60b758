#pragma once

#include <QStringList>

namespace quenvo::testing {

// PortAudio's calls that may wait for the sound server (initialising, probing a format, opening,
// starting, stopping and closing streams, terminating), as the program made them so far. A
// program linked with quenvo_portaudio_calls has them pass through here (the linker's --wrap).
struct PortAudioCalls
{
    int count = 0;
    QStringList onUiThread; // "Pa_OpenStream", ...: each a call the UI thread waited for
    QStringList threads; // the threads that made them, by name
};

PortAudioCalls portAudioCalls();

} // namespace quenvo::testing
