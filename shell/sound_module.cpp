// The sound module, qvplay_sound.so: formats/wav_convert.h's converter (with
// libsndfile and libsamplerate) for the player, which loads it only when a
// game folder it packs holds a WAV file (shell/source_folder.h).
#include "formats/pack.h"
#include "formats/wav_convert.h"

extern "C" const pack_sound_reader_t qvplay_sound_reader = wav_convert;
