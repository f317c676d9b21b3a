// The joined data of the IDAT chunks as a stream object of the host's own kind, and
// the decompressing stream the host opens over it.
#pragma once

#include <cstdint>

#include "filter/instance.h"

struct ImageDataStream;  // png/image_data_stream_state.h, png/ only

// Starts the stream at the first data byte of the IDAT chunk where hostIo stands,
// `chunkLength` its length, with the host's slots and the filter's four operations.
// Returns the status of the tell that finds that byte: without it the stream is none.
int32_t InitImageDataStream(ImageDataStream* stream, HostIo* hostIo, uint32_t chunkLength);

int32_t ImageDataClose(HostIo* stream);
int32_t ImageDataRead(HostIo* stream, void* buffer, uint32_t count, uint32_t* delivered);
int32_t ImageDataSeek(HostIo* stream, uint16_t mode, int32_t offset);
int32_t ImageDataTell(HostIo* stream, uint32_t* position);

// Puts the base back where the stream left it. Between entry-point calls the host,
// or VwStreamSeek on its behalf, may move the file stream; the stream's relative
// moves are only right from where it stands itself.
void ResumeImageDataPosition(ImageDataStream* stream);
void ResumeImageDataPosition(StreamState* state);

// The section's set-up at the first IDAT chunk: the stream above, imageDataFound,
// and the host's kind 19 stream over it (a bail-out when the host refuses, or cannot
// tell where the chunk stands).
void SetUpImageData(FilterInstance* instance);
// The one place the decompressing stream the filter opened is closed, at a second
// section's set-up and at the stream's close; its chunk index goes with it.
void ReleaseImageData(StreamState* state);
// Frees the chunk marks' heap block; the stream itself needs no closing.
void ReleaseChunkIndex(ImageDataStream* stream);
