#pragma once
// The folder a batch writes to, made and checked before any file starts, and the refusal to
// write an output over one of the batch's own inputs.

#include <string>
#include <vector>

// Makes `folder` and every missing folder above it, as mkdir -p does; host_error when a part
// of it is a file or cannot be made.
void make_folders(const std::string& folder);

// host_error, once for the whole batch, when no file can be made in `folder` (read-only, or
// not ours to write).
void require_writable(const std::string& folder);

// host_error naming the first output that is one of the inputs: the same file under another
// spelling, through a link or "..", found by the file system's identity of both.
void refuse_replacing_inputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);
