// MTX: 3x4 matrix maths as the engine calls it (row-major, column vectors,
// translation in the fourth column).
#pragma once

#include "sdk/gx.h"

void C_MTXIdentity(Mtx m);
// out = the inverse of m's 3x3 part with the translation undone; returns 0 and
// leaves out unchanged when m is singular, else 1. out may be m.
u32 C_MTXInverse(const Mtx m, Mtx out);
// out = the transpose of m's 3x3 part, translation 0. out may be m.
void C_MTXTranspose(const Mtx m, Mtx out);
