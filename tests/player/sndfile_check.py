#!/usr/bin/env python3
"""Reads WAV and RF64 files with libsndfile (the Debian library behind sndfile-info), so that
trelvo-host's RF64 output is judged by another implementation.

  sndfile_check.py frames FILE                   prints "CHANNELS RATE FRAMES" as libsndfile reads them
  sndfile_check.py windows FILE RAW OFFSET F...  libsndfile's frames F, F+1, ... F+15 of FILE, as
                                                 doubles, equal RAW's float64 frames at byte OFFSET
"""
import ctypes
import ctypes.util
import struct
import sys


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
lib.sf_open.restype = ctypes.c_void_p
lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
lib.sf_seek.restype = ctypes.c_int64
lib.sf_seek.argtypes = [ctypes.c_void_p, ctypes.c_int64, ctypes.c_int]
lib.sf_readf_double.restype = ctypes.c_int64
lib.sf_readf_double.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int64]
lib.sf_strerror.restype = ctypes.c_char_p
lib.sf_strerror.argtypes = [ctypes.c_void_p]
lib.sf_close.argtypes = [ctypes.c_void_p]


def open_file(path):
    info = SfInfo()
    handle = lib.sf_open(path.encode(), 0x10, ctypes.byref(info))  # SFM_READ
    if not handle:
        sys.exit(f"FAIL: libsndfile cannot open {path}: {lib.sf_strerror(None).decode()}")
    return handle, info


def main(argv):
    if argv[1] == "frames":
        handle, info = open_file(argv[2])
        print(info.channels, info.samplerate, info.frames)
        lib.sf_close(handle)
    elif argv[1] == "windows":
        handle, info = open_file(argv[2])
        raw, offset, c = open(argv[3], "rb"), int(argv[4]), info.channels
        for first in map(int, argv[5:]):
            n = 16
            buffer = (ctypes.c_double * (n * c))()
            if lib.sf_seek(handle, first, 0) != first or lib.sf_readf_double(handle, buffer, n) != n:
                sys.exit(f"FAIL: libsndfile cannot read frames {first}..{first + n - 1}")
            raw.seek(offset + first * c * 8)
            expected = struct.unpack(f"<{n * c}d", raw.read(n * c * 8))
            if list(buffer) != list(expected):
                sys.exit(f"FAIL: frames {first}..{first + n - 1} differ")
        lib.sf_close(handle)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
