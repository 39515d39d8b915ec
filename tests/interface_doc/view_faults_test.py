#!/usr/bin/env python3
"""The slot check of scripts/interface_doc.py catches each fault planted in a copy of the C view
(kit/include/trelvo/trelvo.h) or of the MSVC host's declarations (tests/msvc_host/interfaces.h),
and names it; the unchanged copies pass."""

import re
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import interface_doc  # noqa: E402

SWAP_DSP = ("  void(TRELVO_THISCALL* drop_state)(TRELVO_SELF(trelvo_dsp_v2));\n"
            "  double(TRELVO_THISCALL* latency_seconds)(TRELVO_SELF(trelvo_dsp_v2));\n")
SWAPPED_DSP = ("  double(TRELVO_THISCALL* latency_seconds)(TRELVO_SELF(trelvo_dsp_v2));\n"
               "  void(TRELVO_THISCALL* drop_state)(TRELVO_SELF(trelvo_dsp_v2));\n")

# (case, file changed, change, what the check must say)
CASES = [
    ("swapped slots", "view", lambda t: t.replace(SWAP_DSP, SWAPPED_DSP),
     r"trelvo_dsp_v2_table has \[.*'latency_seconds', 'drop_state'"),
    ("overloads in GCC's order", "view",
     lambda t: re.sub(r"(  float\*\(TRELVO_THISCALL\* sample_data\).*\n)(  const float\*.*\n)", r"\2\1", t),
     r"trelvo_audio_chunk_table has \['sample_data_const', 'sample_data'"),
    ("missing interface", "view",
     lambda t: re.sub(r"typedef struct trelvo_track_handle_table \{.*?\} trelvo_track_handle_table;", "", t, flags=re.S),
     r"no table trelvo_track_handle_table for track_handle"),
    ("missing slot", "view",
     lambda t: t.replace("  void(TRELVO_THISCALL* unused_operation)(TRELVO_SELF(trelvo_chunk_list));\n", ""),
     r"trelvo_chunk_list_table has \['block_count', 'block_at', 'remove_at', 'insert_at'\]"),
    ("GUID returned by value", "view",
     lambda t: t.replace("trelvo_guid*(TRELVO_THISCALL* effect_guid)(TRELVO_SELF(trelvo_dsp_entry), trelvo_guid* out);",
                         "trelvo_guid(TRELVO_THISCALL* effect_guid)(TRELVO_SELF(trelvo_dsp_entry));"),
     r"trelvo_dsp_entry_table.effect_guid takes 0 parameters after self, the header's 1"),
    ("one GUID byte", "view", lambda t: t.replace("0xAE, 0xFF, 0xCF, 0xDA", "0xAE, 0xFF, 0xCF, 0xDB"),
     r"trelvo_guid_dsp is not the bytes of services/interface_guids.h"),
    ("GUID missing", "view", lambda t: re.sub(r"static const trelvo_guid trelvo_guid_dsp_v2 = .*\n", "", t),
     r"trelvo_guid_dsp_v2 is not the bytes"),
    ("protocol", "view", lambda t: t.replace("TRELVO_PROTOCOL_VERSION 73", "TRELVO_PROTOCOL_VERSION 72"),
     r"TRELVO_PROTOCOL_VERSION is not 73"),
    ("host lacks an interface", "host", lambda t: t.replace("class track_handle : public service_base {};", ""),
     r"interfaces.h: no class track_handle"),
    ("host's slots swapped", "host",
     lambda t: t.replace("  virtual void drop_state() = 0;\n  virtual double latency_seconds() = 0;\n",
                         "  virtual double latency_seconds() = 0;\n  virtual void drop_state() = 0;\n"),
     r"interfaces.h: dsp has \[.*'latency_seconds', 'drop_state'"),
    ("host's GUID byte", "host", lambda t: t.replace("{0x95, 0x46, 0xF3", "{0x95, 0x47, 0xF3"),
     r"interfaces.h: guids::dsp_entry_v2 is not the bytes"),
]


def main():
    errors = []
    interfaces, _, _ = interface_doc.read_all(errors)
    if errors:
        print("\n".join(errors))
        return 1
    originals = {"view": interface_doc.VIEW.read_text(), "host": interface_doc.MSVC_HOST.read_text()}
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        paths = {"view": Path(folder) / "trelvo.h", "host": Path(folder) / "interfaces.h"}

        def check(changed=None, change=None):
            for kind, path in paths.items():
                path.write_text(change(originals[kind]) if kind == changed else originals[kind])
            return interface_doc.view_disagreements(interfaces, paths["view"], paths["host"])

        clean = check()
        if clean:
            print("FAIL the unchanged copies: " + "; ".join(clean))
            failed += 1
        for case, kind, change, says in CASES:
            if change(originals[kind]) == originals[kind]:
                print(f"FAIL {case}: the change does not apply")
                failed += 1
                continue
            problems = check(kind, change)
            if any(re.search(says, p) for p in problems):
                print(f"ok   {case}")
            else:
                print(f"FAIL {case}: expected /{says}/, got {problems}")
                failed += 1
    print(f"{len(CASES) + 1 - failed} of {len(CASES) + 1} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
