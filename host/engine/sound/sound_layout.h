#pragma once
// Sizes and record offsets that the engine's sound routines (sound_routines.S) and its C++ share.
// Preprocessor only, so that the assembly reads the same numbers.

// Stereo pairs the paint buffer holds: the most one paint step mixes before handing it on.
#define HOST_PAINT_BUFFER_PAIRS 1020

// The transfer routine's record for HostTransferToDevice (TransferJob), at its frame pointer.
#define HOST_TRANSFER_JOB_DEVICE 0
#define HOST_TRANSFER_JOB_END 8
#define HOST_TRANSFER_JOB_BUFFER 16
#define HOST_TRANSFER_JOB_OUT 24
#define HOST_TRANSFER_JOB_VOLUME 32
