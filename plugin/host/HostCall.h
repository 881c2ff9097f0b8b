#pragma once
// Calling convention of the host's virtual calls. Empty on platforms with one
// member-call convention; the Windows builds define it to __thiscall, the
// convention the simulator's compiler uses for member functions on 32-bit
// Windows (`this` in ECX, the callee pops the arguments). 64-bit Windows has a
// single convention and the compiler ignores the name there.
#ifndef CIRCUITCAST_HOSTCALL
#define CIRCUITCAST_HOSTCALL
#endif
