// AX's services to the rest of sdk/: the WAV setting and the file's end.
#pragma once

namespace host {

// KELVANE_AUDIO_WAV: the file under the output directory that receives the
// main mix, or null. A name that would leave the directory stops the program.
const char* audioWavSetting();
// At the process's exit: logs the frames mixed and the main mix's peak, and
// completes the WAV file.
void finishAudio();

} // namespace host
