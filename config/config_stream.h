#pragma once
// The module's configuration stream: a sequence of records, each the variable's GUID (16 bytes,
// Windows layout), its payload length N (u32 little-endian) and N payload bytes. No header,
// no count, no terminator.

#include "audio/abort_callback.h"
#include "host/host_objects.h"

// Writes one record per entry of config_save_list, in list order. Each payload is collected
// in memory first, so a variable that fails (including exception_aborted when the signal is
// set) has written nothing; earlier records stay written. Exceptions leave unchanged.
void config_save(stream_writer& writer, trelvo_io::abort_callback& abort);

// Reads records to the end of the stream and hands each payload to the last entry of
// config_load_list with its GUID, fenced in to its N bytes; other records are skipped.
// A stream that ends between records or inside a GUID ends quietly. exception_io_data and its
// derived classes from a variable's load are dropped and loading goes on; every other
// exception, and every failure of the stream outside a variable's load, leaves.
void config_load(stream_reader& reader, trelvo_io::abort_callback& abort);
