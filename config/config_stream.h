#pragma once
// The module's configuration stream: records of GUID, u32 little-endian length and payload.

#include "audio/abort_callback.h"
#include "host/host_objects.h"

// Writes one record per registered save entry.
void config_save(stream_writer& writer, trelvo_io::abort_callback& abort);
// Reads records to the end of the stream, handing each known one to its variable.
void config_load(stream_reader& reader, trelvo_io::abort_callback& abort);
