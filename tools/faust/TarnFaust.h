/* What a Faust DSP class needs to become a Tarn effect: Faust's own dsp, UI and Meta
 * interfaces, and the one function the architecture (tarn-faust-architecture.cpp) defines
 * after the class that faust generates. The effect's callbacks (FaustEffect.cpp) make the
 * instance in setup, set its controls from the board before every block's compute and
 * delete it in cleanup. */
#ifndef QUELL_TOOLS_FAUST_TARN_FAUST_H
#define QUELL_TOOLS_FAUST_TARN_FAUST_H

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

/* A new instance of the program's DSP class (main thread, in setup). */
dsp* tarn_faust_new_dsp();

#endif
