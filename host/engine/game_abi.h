#pragma once
// The game's modules are Microsoft x64 code: the routines other modules find by byte pattern, and the
// functions those routines call back, use that convention whatever the compiler's own is.
#define HOST_GAME_CALL __attribute__((ms_abi))
