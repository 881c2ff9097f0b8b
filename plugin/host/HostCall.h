#pragma once
// Calling convention of the host's virtual calls. Empty on platforms with one
// member-call convention; the 32-bit Windows build defines it to the
// convention the simulator's compiler uses for member functions.
#ifndef CIRCUITCAST_HOSTCALL
#define CIRCUITCAST_HOSTCALL
#endif
