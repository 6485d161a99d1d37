#ifndef VLX_CODEC_NN_CPU_FEATURES_H
#define VLX_CODEC_NN_CPU_FEATURES_H

// Processor identification. It only decides which NN kernel variants may
// run; no result of the codec depends on it.

// Maps the 12-character vendor string of identification query 0 (registers
// EBX, EDX, ECX in that order, no terminator needed) to its letter: 'I', 'A',
// 'U', 'C', 'N', 'V', 'R', 'T', 'X', or 0 for anything unknown.
char ProcessorVendorLetter(const char* vendor12);

// The vendor letter of this processor, or 0 when it cannot be identified.
char GetProcessorVendor();

// True when identification works, query 0 reports a highest query other than
// 0, query 1 succeeds and the feature bit of EDX is set (23 MMX, 26 SSE2).
bool HasMMX();
bool HasSSE2();

// True when the processor has AVX2 and the operating system saves the wide
// registers, so 256-bit code may run.
bool HasAVX2();

#endif
