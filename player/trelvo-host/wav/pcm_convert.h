#pragma once
// Sample conversions between a WAV file's encodings and the chain's 32-bit floats, in packed
// SSE2 (four to eight samples an instruction), for the reader and the writer threads.
//
// The per-sample versions define the results and the packed ones give the same bits and the
// same clip count for every input (tests/player/trelvo-host/wav/win32/pcm_convert_test.cpp holds them to
// it). Bytes are little-endian, packed (24-bit samples take 3 bytes); buffers need no alignment.

#include <cstddef>
#include <cstdint>

#include "player/trelvo-host/wav/wav_format.h"

// `samples` samples of `encoding` into floats: integer PCM scaled by 2^-(bits−1) (8-bit is
// unsigned, offset by 128), exactly; 64-bit float rounded to the nearest float (NaN stays NaN,
// too large becomes infinite); 32-bit float as it is.
void decode_samples(const uint8_t* in, float* out, std::size_t samples, sample_encoding encoding);
// Floats into `samples` samples of `encoding`. Integer PCM: scaled by 2^(bits−1), rounded to the
// nearest step (ties to even) and clipped to the range, each clipped sample counted in `clipped`;
// infinities clip to their end, NaN gives 0 and counts as clipped. Float: exact (64-bit) or as it is.
void encode_samples(const float* in, uint8_t* out, std::size_t samples, sample_encoding encoding, uint64_t& clipped);

// The per-sample definitions of the two.
void decode_samples_scalar(const uint8_t* in, float* out, std::size_t samples, sample_encoding encoding);
void encode_samples_scalar(const float* in, uint8_t* out, std::size_t samples, sample_encoding encoding,
                           uint64_t& clipped);
