// Tarn's architecture for the faust compiler (faust -a): the DSP class faust generates from a
// .dsp file, followed by the factory through which the Tarn effect makes its instance.
#include <TarnFaust.h>

<< includeIntrinsic >>

    << includeclass >>

    dsp* tarn_faust_new_dsp() {
    return new FAUSTCLASS();
}
