// The GX back end. So far only the screen set-up that the entry calls.

#include "render/wiirend.h"

int setupScreen() {
    return 1;
}
