// AX's services to the rest of sdk/, and the host's to AX: the WAV setting,
// the file's end, and the end of a run stopped by a signal.
#pragma once

namespace host {

// KELVANE_AUDIO_WAV: the file under the output directory that receives the
// main mix, or null. A name that would leave the directory stops the program.
const char* audioWavSetting();
// At the process's exit: logs the frames mixed and the main mix's peak, and
// completes the WAV file.
void finishAudio();
// From the handler of SIGINT and SIGTERM: completes the WAV file's header for
// the frames it holds. Async-signal-safe.
void completeAudioWavOnSignal();
// Installs that handler (host.cpp), once: it completes the WAV file, writes
// the event log's exit line and ends the run as the signal. A signal the run
// was started to ignore is left so.
void endRunOnSignals();

} // namespace host
