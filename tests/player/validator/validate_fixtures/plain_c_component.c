/* A Trelvo component in plain C, written from docs/authoring.md alone: "C gain" scales every
   sample by the percentage of its preset (4 bytes, default 80 %), "C delay" puts every block out
   one block late, a component-version record, and a configuration stream of its own layout (not
   records). Built as it is, it passes every level of the validator; built with one FAULT_*
   macro defined, it has that one fault, for the check meant for it:
     FAULT_DROP_TOGGLES     drop_state of "C gain" turns its output upside down (state that no
                            silence clears)
     FAULT_DELAY_EMPTY      drop_state of "C delay" empties the held block but still puts it out
     FAULT_DEFAULT_FOLLOWS_OWN  the default preset of "C gain" is the last preset of its own format
                            (a percentage from 0 to 200) that an effect was made from
     FAULT_WRITE_PAST_OWN   "C delay" writes one sample past the heap block it holds
     FAULT_BUSY_ENTRY       create_effect refuses every preset while an instance processes
     FAULT_SLOW             "C gain" spends twice the block's duration on the tail after loud input
     FAULT_DITHER           "C gain" adds a dither seeded by the instance's address and the process
     FAULT_READ_SOME_LOOP   load_config, once its first read_some gave some bytes, reads on until it has
                            all it wants (a short read is the end of the data)
     FAULT_READS_PAST_PRESET  create_effect of "C gain" reads 8 bytes of a preset of 4
     FAULT_ABORT_LEAVES_EMPTY  "C delay" stops at the abort signal between inserting a block and
                            filling it
     FAULT_SAVE_LEAVES_BUSY save_config marks itself busy and clears the mark after its write: a
                            writer that fails leaves it set, and every later save writes nothing
   And one fault each for the checks of loading, services and the component version:
     FAULT_HEAD_CHANGES     get_factory_list gives another head every other call
     FAULT_NO_RECORDS       get_factory_list gives none
     FAULT_NO_CLASS         the component version's record has no class GUID
     FAULT_CIRCLE           the last record's next is the first
     FAULT_REGISTERED_V2    the record of "C gain" is registered under dsp_entry_v2
     FAULT_NO_SERVICE       create_instance of the component version's record gives nothing
     FAULT_QUERY_ANY        the descriptors answer every GUID
     FAULT_QUERY_NOT_OWN    the component version does not answer for its own class
     FAULT_QUERY_EMPTY      the descriptors answer without handing out an object
     FAULT_QUERY_TOUCHES    a refused query releases what the host's reference held and empties it
     FAULT_STATIC_ZERO      release of a descriptor gives 0
     FAULT_COUNT_OFF        add_ref of an effect gives one more than its count
     FAULT_LAST_RELEASE     the last release of an effect gives 1
     FAULT_NOT_FREED        the last release of an effect does not free it
     FAULT_EMPTY_NAME       the component version's name is empty
     FAULT_EMPTY_VERSION    the component version's version is empty
     FAULT_NOT_UTF8         the component version's name is not UTF-8
     FAULT_VERSION_APPENDS  report_version appends to the host's string
     FAULT_VERSION_PER_PROCESS  the about text names the process
   And for the checks of the descriptors:
     FAULT_QUERY_UNKNOWN    the descriptors answer every GUID that is no interface of the protocol
     FAULT_GUID_CHANGES     effect_guid of "C delay" gives another GUID every other call
     FAULT_SAME_GUID        "C delay" has the GUID of "C gain"
     FAULT_EMPTY_EFFECT_NAME  "C delay" has an empty display name
     FAULT_NAME_NOT_UTF8    the display name of "C gain" is not UTF-8
     FAULT_NAME_CHANGES     display_name of "C gain" gives another name every other call
   And for the checks of presets, effects, the configuration and lifetimes:
     FAULT_BUSY_NAME        display_name of "C gain" says "busy" while an instance processes
     FAULT_NO_DEFAULT       make_default_preset of "C delay" gives none
     FAULT_DEFAULT_OWNER    the default preset of "C delay" is owned by "C gain"
     FAULT_REFUSES_DEFAULT  create_effect of "C delay" refuses its own default preset
     FAULT_EFFECT_NOT_DSP   an effect does not answer for dsp (only for dsp_v2)
     FAULT_REFUSAL_TOUCHES  create_effect empties the host's reference when it refuses a preset
     FAULT_WRITE_PAST_SLACK every effect writes one byte past a 13-byte heap block of its own
     FAULT_LEAK_PER_LOAD    DllMain takes 4 KiB of the heap at every load and never gives it back
     FAULT_HANDLE_PER_LOAD  DllMain makes an event at every load and never closes it
     FAULT_PINNED           DllMain pins the DLL, so that it never unloads
     FAULT_CONFIG_DRIFTS    save_config writes one more than the value load_config restored
     FAULT_DEFAULT_GONE     make_default_preset of "C delay" gives none once "C delay" refused a preset
     FAULT_DEFAULT_PER_PROCESS  the default preset of "C delay" holds the process id ("C delay" takes
                            any bytes)
     FAULT_OWNER_SWAPPED    create_effect first calls owner_guid with its two arguments swapped
     FAULT_TAKES_ANY_OWNER  create_effect of "C delay" takes a preset of any owner
     FAULT_NAME_WRITES_FRONT  display_name of "C gain" writes a zero in front of the host's text
     FAULT_DEFAULT_WRITES_FRONT  make_default_preset of "C gain" writes a zero in front of the bytes
     FAULT_PRESET_WRITES_FRONT  create_effect of "C gain" writes a zero in front of a preset of 5 to
                            24 bytes (a length field it imagines there)
     FAULT_THREAD_PER_CALLS "C gain" starts a thread that never ends every 1000 processing calls
     FAULT_THREAD_PER_LOAD  DllMain starts a thread that never ends at every load
     FAULT_HEAP_IN_PROCESS  process (not process_abortable) takes and frees a heap block every call
     FAULT_WAIT_IN_PROCESS  process (not process_abortable) waits for a mutex of its own every call
     FAULT_KEEPS_CHANNELS   "C gain" puts out every block in the channel count of its first block
     FAULT_THREAD_BOUND     "C gain" reads its gain where it was made: on another thread it is NaN
     FAULT_DIALOG_NO_WINDOW  the settings dialog of "C gain" returns at once, without a window
     FAULT_DIALOG_CHANGES   the settings dialog of "C gain" reports a change however it ends
     FAULT_DIALOG_STOPS_AUDIO  "C gain" puts out NaN while its settings dialog is open
     FAULT_SAVE_WHILE_PROCESSING  save_config writes nothing while an instance processes
     FAULT_SAVE_SWALLOWS    save_config takes the writer's exception and returns, as an MSVC
                            component's catch (...) does (here a vectored handler and longjmp)
   "C delay" has a live settings dialog (dsp_entry_v2's edit_preset_live) under the faults:
     FAULT_LIVE_WRONG_OWNER  it hands the host's callback a preset owned by "C gain"
     FAULT_LIVE_NOT_START   it hands over a preset of other bytes than the starting one, and ends
                            by Cancel without handing the starting one back
   Only the interface as a player sees it: thiscall tables of function pointers, declared here. */

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define THISCALL __attribute__((thiscall))

/* ------------------------------------------------------------------ the host's objects */

typedef struct host_string host_string;
typedef struct {
  void(THISCALL* append_text)(host_string*, const char*, uint32_t);
  const char*(THISCALL* text_pointer)(host_string*);
  void(THISCALL* replace_text)(host_string*, const char*, uint32_t);
} host_string_table;
struct host_string {
  const host_string_table* t;
};

typedef struct abort_signal abort_signal;
typedef struct {
  unsigned char(THISCALL* abort_requested)(abort_signal*);
  HANDLE(THISCALL* abort_event)(abort_signal*);
} abort_signal_table;
struct abort_signal {
  const abort_signal_table* t;
};

typedef struct reader reader;
typedef struct {
  uint32_t(THISCALL* read_some)(reader*, void*, uint32_t, abort_signal*);
} reader_table;
struct reader {
  const reader_table* t;
};

typedef struct writer writer;
typedef struct {
  void(THISCALL* write_all)(writer*, const void*, uint32_t, abort_signal*);
} writer_table;
struct writer {
  const writer_table* t;
};

typedef struct preset preset;
typedef struct {
  GUID*(THISCALL* owner_guid)(preset*, GUID*);
  void(THISCALL* assign_owner)(preset*, const GUID*);
  const uint8_t*(THISCALL* byte_data)(preset*);
  uint32_t(THISCALL* byte_count)(preset*);
  void(THISCALL* assign_bytes)(preset*, const void*, uint32_t);
} preset_table;
struct preset {
  const preset_table* t;
};

typedef struct chunk chunk;
typedef struct {
  float*(THISCALL* sample_data)(chunk*); /* either slot: both give the same pointer */
  float*(THISCALL* sample_data_too)(chunk*);
  uint32_t(THISCALL* sample_capacity)(chunk*);
  void(THISCALL* resize_samples)(chunk*, uint32_t);
  uint32_t(THISCALL* sample_rate)(chunk*);
  void(THISCALL* set_sample_rate)(chunk*, uint32_t);
  uint32_t(THISCALL* channel_count)(chunk*);
  uint32_t(THISCALL* channel_mask)(chunk*);
  void(THISCALL* set_channel_layout)(chunk*, uint32_t, uint32_t);
  uint32_t(THISCALL* frame_count)(chunk*);
  void(THISCALL* set_frame_count)(chunk*, uint32_t);
} chunk_table;
struct chunk {
  const chunk_table* t;
};

typedef struct chunk_list chunk_list;
typedef struct {
  uint32_t(THISCALL* block_count)(chunk_list*);
  chunk*(THISCALL* block_at)(chunk_list*, uint32_t);
  void(THISCALL* remove_at)(chunk_list*, uint32_t);
  void(THISCALL* unused)(chunk_list*);
  chunk*(THISCALL* insert_at)(chunk_list*, uint32_t, uint32_t);
} chunk_list_table;
struct chunk_list {
  const chunk_list_table* t;
};

/* ------------------------------------------------------------------ services */

typedef struct service service;
typedef struct {
  int32_t(THISCALL* release)(service*);
  int32_t(THISCALL* add_ref)(service*);
  unsigned char(THISCALL* query)(service*, service**, const GUID*);
} service_table;
struct service {
  const service_table* t;
};

static const GUID dsp_entry_guid = {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}};
static const GUID componentversion_guid = {0x10BB3EBD, 0xDDF7, 0x4975, {0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E}};
static const GUID dsp_guid = {0x2A42AFEA, 0x940B, 0x455B, {0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF}};
static const GUID dsp_v2_guid = {0x9FB1DA49, 0xAF6F, 0x4FD2, {0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B}};
/* {6A0C5D21-3B47-4E19-8F2A-0C1D2E3F4A5B}, {6A0C5D22-...} */
static const GUID gain_class = {0x6A0C5D21, 0x3B47, 0x4E19, {0x8F, 0x2A, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
#ifdef FAULT_SAME_GUID
static const GUID delay_class = {0x6A0C5D21, 0x3B47, 0x4E19, {0x8F, 0x2A, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
#else
static const GUID delay_class = {0x6A0C5D22, 0x3B47, 0x4E19, {0x8F, 0x2A, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
#endif

static int same(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof *a) == 0; }

/* Into the host's reference: add the new one, then release the old. */
static void assign(service** out, service* s) {
  s->t->add_ref(s);
  if (*out != NULL) (*out)->t->release(*out);
  *out = s;
}

static int32_t THISCALL static_count(service* s) {
  (void)s;
  return 1;
}
#ifdef FAULT_STATIC_ZERO
static int32_t THISCALL static_zero(service* s) {
  (void)s;
  return 0;
}
#endif

/* ------------------------------------------------------------------ the effects */

typedef struct effect effect;
typedef struct {
  service_table base;
  void(THISCALL* process)(effect*, chunk_list*, void* const*, uint32_t);
  void(THISCALL* drop_state)(effect*);
  double(THISCALL* latency_seconds)(effect*);
  unsigned char(THISCALL* wants_track_end_notice)(effect*);
  void(THISCALL* process_abortable)(effect*, chunk_list*, void* const*, uint32_t, abort_signal*);
} effect_table;

struct effect {
  const effect_table* t;
  volatile LONG count;
  int delay;       /* 0: C gain, 1: C delay */
  float gain;      /* C gain */
  float sign;      /* C gain: 1, or -1 after FAULT_DROP_TOGGLES' drop_state */
  int loud;        /* C gain: the last block held a sample of magnitude 0.9 or more */
  uint32_t dither; /* C gain under FAULT_DITHER */
  float* held;     /* C delay: the held block's samples, `held_samples` of them */
  uint32_t held_samples, held_frames, held_channels, held_rate, held_mask;
  int has_held;
  char* tag; /* FAULT_WRITE_PAST_SLACK */
  uint32_t first_channels; /* FAULT_KEEPS_CHANNELS */
  DWORD maker;             /* FAULT_THREAD_BOUND */
};

static volatile LONG processing;  /* instances inside a processing call, for FAULT_BUSY_ENTRY */
static volatile LONG dialog_open; /* settings dialogs open, for FAULT_DIALOG_STOPS_AUDIO */

static int32_t THISCALL effect_add_ref(service* s) {
#ifdef FAULT_COUNT_OFF
  return InterlockedIncrement(&((effect*)s)->count) + 1;
#endif
  return InterlockedIncrement(&((effect*)s)->count);
}
static int32_t THISCALL effect_release(service* s) {
  effect* e = (effect*)s;
  const LONG n = InterlockedDecrement(&e->count);
#ifndef FAULT_NOT_FREED
  if (n == 0) {
    free(e->held);
    free(e->tag);
    free(e);
  }
#endif
#ifdef FAULT_LAST_RELEASE
  if (n == 0) return 1;
#endif
  return n;
}
static unsigned char THISCALL effect_query(service* s, service** out, const GUID* g) {
#ifdef FAULT_EFFECT_NOT_DSP
  if (!same(g, &dsp_v2_guid)) return 0;
#endif
  if (!same(g, &dsp_guid) && !same(g, &dsp_v2_guid)) return 0;
  assign(out, s);
  return 1;
}

static void THISCALL effect_drop_state(effect* e) {
  if (e->delay) {
#ifdef FAULT_DELAY_EMPTY
    e->held_frames = e->held_channels = e->held_rate = 0; /* meant to be has_held = 0 */
    return;
#endif
    e->has_held = 0;
  } else {
#ifdef FAULT_DROP_TOGGLES
    e->sign = -e->sign; /* meant to be 1 */
#endif
    e->loud = 0;
  }
}

static double THISCALL effect_latency(effect* e) {
  if (!e->delay || !e->has_held || e->held_rate == 0) return 0.0;
  return (double)e->held_frames / (double)e->held_rate;
}

static unsigned char THISCALL effect_wants_track_end(effect* e) {
  (void)e;
  return 0;
}

#ifdef FAULT_SLOW
static void busy_for(double seconds) {
  LARGE_INTEGER f, start, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&start);
  do QueryPerformanceCounter(&now);
  while ((double)(now.QuadPart - start.QuadPart) < seconds * (double)f.QuadPart);
}
#endif

#if defined(FAULT_THREAD_PER_CALLS) || defined(FAULT_THREAD_PER_LOAD)
/* A thread that sleeps for ever in the system's code, none of this DLL's, so that it outlives
   the DLL without crashing. */
static void start_endless_thread(void) {
  HANDLE t = CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)(void (*)(void))Sleep, (void*)(uintptr_t)INFINITE, 0, NULL);
  if (t != NULL) CloseHandle(t);
}
#endif

static void gain_block(effect* e, chunk* c) {
  const uint32_t channels = c->t->channel_count(c), frames = c->t->frame_count(c), rate = c->t->sample_rate(c);
  float* data = c->t->sample_data(c);
  const uint32_t n = channels * frames;
  int loud = 0;
#ifdef FAULT_SLOW
  if (e->loud) busy_for(2.0 * frames / rate);
#else
  (void)rate;
#endif
  for (uint32_t k = 0; k < n; ++k) {
    if (data[k] >= 0.9f || data[k] <= -0.9f) loud = 1;
    float y = data[k] * e->gain * e->sign;
#ifdef FAULT_THREAD_BOUND
    if (GetCurrentThreadId() != e->maker) y = __builtin_nanf("");
#endif
#ifdef FAULT_DIALOG_STOPS_AUDIO
    if (dialog_open != 0) y = __builtin_nanf("");
#endif
#ifdef FAULT_DITHER
    e->dither = e->dither * 1664525u + 1013904223u;
    y += (float)(e->dither >> 8) * (1.0f / 16777216.0f) * 1e-6f;
#endif
    data[k] = y;
  }
  e->loud = loud;
#ifdef FAULT_KEEPS_CHANNELS
  if (e->first_channels == 0) e->first_channels = channels;
  if (channels != e->first_channels) {
    c->t->set_frame_count(c, n / e->first_channels);
    c->t->set_channel_layout(c, e->first_channels, e->first_channels == 1 ? 4 : (1u << e->first_channels) - 1);
  }
#endif
#ifdef FAULT_THREAD_PER_CALLS
  static LONG calls;
  if (InterlockedIncrement(&calls) % 1000 == 0) start_endless_thread();
#endif
}

/* C delay: the held block goes out in the place of `c` (at `index`), `c` is held. Returns the
   index of the block after. */
static uint32_t delay_block(effect* e, chunk_list* list, uint32_t index, chunk* c, abort_signal* abort) {
  (void)abort;
  const uint32_t channels = c->t->channel_count(c), frames = c->t->frame_count(c);
  const uint32_t n = channels * frames;
  if (e->has_held) {
    chunk* out = list->t->insert_at(list, index, e->held_frames);
#ifdef FAULT_ABORT_LEAVES_EMPTY
    if (abort != NULL && abort->t->abort_requested(abort)) return index + 2;
#endif
    out->t->resize_samples(out, e->held_channels * e->held_frames);
    if (e->held_channels * e->held_frames != 0)
      memcpy(out->t->sample_data(out), e->held, sizeof(float) * e->held_channels * e->held_frames);
    out->t->set_frame_count(out, e->held_frames);
    out->t->set_channel_layout(out, e->held_channels, e->held_mask);
    out->t->set_sample_rate(out, e->held_rate);
    ++index;
  }
  if (n > e->held_samples) {
    float* bigger = realloc(e->held, sizeof(float) * n);
    if (bigger == NULL) { /* no room: the block passes undelayed */
      return index + 1;
    }
    e->held = bigger;
    e->held_samples = n;
  }
  memcpy(e->held, c->t->sample_data(c), sizeof(float) * n);
#ifdef FAULT_WRITE_PAST_OWN
  e->held[e->held_samples] = 0.0f; /* one past the block it allocated */
#endif
  e->held_frames = frames;
  e->held_channels = channels;
  e->held_rate = c->t->sample_rate(c);
  e->held_mask = c->t->channel_mask(c);
  e->has_held = 1;
  list->t->remove_at(list, index);
  return index;
}

static void THISCALL effect_process_abortable(effect* e, chunk_list* list, void* const* track, uint32_t flags,
                                              abort_signal* abort) {
  (void)track;
  (void)abort;
  InterlockedIncrement(&processing);
  for (uint32_t i = 0; i < list->t->block_count(list);) {
    chunk* c = list->t->block_at(list, i);
    if (c->t->channel_count(c) == 0 || c->t->sample_rate(c) == 0 || c->t->frame_count(c) == 0) {
      ++i; /* a block with no audio stays as it came */
      continue;
    }
    if (e->delay) {
      i = delay_block(e, list, i, c, abort);
    } else {
      gain_block(e, c);
      ++i;
    }
  }
  if (flags & 2) effect_drop_state(e);
  InterlockedDecrement(&processing);
}

static void THISCALL effect_process(effect* e, chunk_list* list, void* const* track, uint32_t flags) {
#ifdef FAULT_HEAP_IN_PROCESS
  void* volatile scratch = malloc(64); /* meant to happen once, at a new format */
  free(scratch);
#endif
#ifdef FAULT_WAIT_IN_PROCESS
  static HANDLE mutex;
  if (mutex == NULL) mutex = CreateMutexW(NULL, FALSE, NULL);
  WaitForSingleObject(mutex, INFINITE);
  ReleaseMutex(mutex);
#endif
  effect_process_abortable(e, list, track, flags, NULL); /* no signal is read */
}

static const effect_table the_effect_table = {{effect_release, effect_add_ref, effect_query},
                                              effect_process,
                                              effect_drop_state,
                                              effect_latency,
                                              effect_wants_track_end,
                                              effect_process_abortable};

/* ------------------------------------------------------------------ the descriptors */

typedef struct entry entry;
typedef struct {
  service_table base;
  void(THISCALL* display_name)(entry*, host_string*);
  unsigned char(THISCALL* make_default_preset)(entry*, preset*);
  unsigned char(THISCALL* create_effect)(entry*, service**, preset*);
  GUID*(THISCALL* effect_guid)(entry*, GUID*);
  unsigned char(THISCALL* has_settings_dialog)(entry*);
  unsigned char(THISCALL* edit_preset)(entry*, preset*, HWND);
} entry_table;
struct entry {
  const entry_table* t;
  int delay;
};

static const int32_t default_percent = 80;
#ifdef FAULT_DEFAULT_GONE
static int delay_refused;
#endif
#ifdef FAULT_DEFAULT_FOLLOWS_OWN
static int32_t last_own_percent = 80;
#endif

#if defined(FAULT_LIVE_WRONG_OWNER) || defined(FAULT_LIVE_NOT_START)
#define LIVE_DIALOG
static entry delay_entry;
__attribute__((unused)) static int is_live_entry(service* s, const GUID* g) {
  static const GUID entry_v2 = {0x9EC5D45E, 0x10F5, 0x46A7, {0x95, 0x46, 0xF3, 0xAC, 0xEC, 0x68, 0xB1, 0x49}};
  return s == (service*)&delay_entry && same(g, &entry_v2);
}
#else
__attribute__((unused)) static int is_live_entry(service* s, const GUID* g) {
  (void)s;
  (void)g;
  return 0;
}
#endif

static unsigned char THISCALL entry_query(service* s, service** out, const GUID* g) {
#ifdef FAULT_QUERY_EMPTY
  (void)s;
  (void)out;
  return same(g, &dsp_entry_guid);
#endif
#ifdef FAULT_QUERY_TOUCHES
  if (!same(g, &dsp_entry_guid)) {
    if (*out != NULL) (*out)->t->release(*out);
    *out = NULL;
    return 0;
  }
#endif
#ifdef FAULT_QUERY_ANY
  (void)g;
#elif defined(FAULT_QUERY_UNKNOWN)
  if (same(g, &componentversion_guid) || same(g, &dsp_guid) || same(g, &dsp_v2_guid)) return 0;
  if (g->Data1 == 0x9EC5D45E) return 0; /* dsp_entry_v2 */
#else
  if (!same(g, &dsp_entry_guid) && !is_live_entry(s, g)) return 0;
#endif
  assign(out, s);
  return 1;
}
static void THISCALL entry_display_name(entry* d, host_string* out) {
#ifdef FAULT_EMPTY_EFFECT_NAME
  if (d->delay) {
    out->t->replace_text(out, "", ~0u);
    return;
  }
#endif
#ifdef FAULT_NAME_NOT_UTF8
  if (!d->delay) {
    out->t->replace_text(out, "C gain \xc3", ~0u);
    return;
  }
#endif
#ifdef FAULT_BUSY_NAME
  if (!d->delay && processing != 0) {
    out->t->replace_text(out, "C gain (busy)", ~0u);
    return;
  }
#endif
#ifdef FAULT_NAME_CHANGES
  static int calls;
  if (!d->delay && ++calls % 2 == 0) {
    out->t->replace_text(out, "C gain 2", ~0u);
    return;
  }
#endif
  out->t->replace_text(out, d->delay ? "C delay" : "C gain", ~0u);
#ifdef FAULT_NAME_WRITES_FRONT
  if (!d->delay) ((char*)out->t->text_pointer(out))[-1] = 0;
#endif
}
static unsigned char THISCALL entry_make_default_preset(entry* d, preset* p) {
#ifdef FAULT_NO_DEFAULT
  if (d->delay) return 0;
#endif
#ifdef FAULT_DEFAULT_GONE
  if (d->delay && delay_refused) return 0;
#endif
#ifdef FAULT_DEFAULT_OWNER
  p->t->assign_owner(p, &gain_class);
#else
  p->t->assign_owner(p, d->delay ? &delay_class : &gain_class);
#endif
#ifdef FAULT_DEFAULT_FOLLOWS_OWN
  if (!d->delay) {
    p->t->assign_bytes(p, &last_own_percent, 4);
    return 1;
  }
#endif
#ifdef FAULT_DEFAULT_PER_PROCESS
  if (d->delay) {
    const DWORD id = GetCurrentProcessId();
    p->t->assign_bytes(p, &id, sizeof id);
    return 1;
  }
#endif
  if (d->delay)
    p->t->assign_bytes(p, NULL, 0);
  else
    p->t->assign_bytes(p, &default_percent, 4);
#ifdef FAULT_DEFAULT_WRITES_FRONT
  if (!d->delay) ((uint8_t*)p->t->byte_data(p))[-1] = 0;
#endif
  return 1;
}
static unsigned char THISCALL entry_create_effect(entry* d, service** out, preset* p) {
  GUID owner;
#ifdef FAULT_OWNER_SWAPPED
  memset(&owner, 0, sizeof owner);
  p->t->owner_guid((preset*)&owner, (GUID*)p); /* the result's place first, as GCC's convention has it */
#endif
  p->t->owner_guid(p, &owner);
#ifdef FAULT_TAKES_ANY_OWNER
  if (d->delay) owner = delay_class;
#endif
  if (!same(&owner, d->delay ? &delay_class : &gain_class)) {
#ifdef FAULT_REFUSAL_TOUCHES
    if (*out != NULL) (*out)->t->release(*out);
    *out = NULL;
#endif
    return 0;
  }
#ifdef FAULT_BUSY_ENTRY
  if (processing != 0) return 0; /* meant for one thing at a time */
#endif
  int32_t percent = default_percent;
  if (d->delay) {
#ifdef FAULT_REFUSES_DEFAULT
    if (p->t->byte_count(p) == 0) return 0;
#endif
#ifdef FAULT_DEFAULT_GONE
    if (p->t->byte_count(p) != 0) delay_refused = 1;
#endif
#ifndef FAULT_DEFAULT_PER_PROCESS
    if (p->t->byte_count(p) != 0) return 0;
#endif
  } else {
#ifdef FAULT_PRESET_WRITES_FRONT
    if (p->t->byte_count(p) >= 5 && p->t->byte_count(p) <= 24) ((uint8_t*)p->t->byte_data(p))[-1] = 0;
#endif
    if (p->t->byte_count(p) != 4) return 0;
#ifdef FAULT_READS_PAST_PRESET
    int32_t pair[2];
    memcpy(pair, p->t->byte_data(p), 8); /* the percentage and what was meant to be a flag after it */
    percent = pair[0];
#else
    memcpy(&percent, p->t->byte_data(p), 4);
#endif
    if (percent < -100 || percent > 400) return 0;
#ifdef FAULT_DEFAULT_FOLLOWS_OWN
    if (percent >= 0 && percent <= 200) last_own_percent = percent;
#endif
  }
  effect* e = calloc(1, sizeof *e);
  if (e == NULL) return 0;
  e->t = &the_effect_table;
  e->delay = d->delay;
  e->gain = (float)percent / 100.0f;
  e->sign = 1.0f;
  e->maker = GetCurrentThreadId();
  e->dither = (uint32_t)(uintptr_t)e ^ GetCurrentProcessId();
#ifdef FAULT_WRITE_PAST_SLACK
  e->tag = malloc(13);
  if (e->tag != NULL) {
    volatile size_t length = 13; /* the text's 13 bytes, and its zero after them: one past the block */
    memcpy(e->tag, "C fixture tag", length);
    e->tag[length] = 0;
  }
#endif
  assign(out, (service*)e);
  return 1;
}
static GUID* THISCALL entry_effect_guid(entry* d, GUID* out) {
  *out = d->delay ? delay_class : gain_class;
#ifdef FAULT_GUID_CHANGES
  static int calls;
  if (d->delay && ++calls % 2 == 0) out->Data4[7] ^= 1;
#endif
  return out;
}
/* "C gain" has a settings dialog with nothing to set: OK, Cancel and the close button end it. */
static HINSTANCE this_module;
static INT_PTR CALLBACK gain_dialog(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)lparam;
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(w, LOWORD(wparam));
    return TRUE;
  }
  if (message == WM_CLOSE) {
    EndDialog(w, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}
static const struct {
  DLGTEMPLATE head;
  WORD menu, window_class;
  WCHAR title[7];
} __attribute__((aligned(4))) gain_dialog_template = {
    {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME, 0, 0, 0, 0, 160, 60}, 0, 0, L"C gain"};

static unsigned char THISCALL entry_has_settings_dialog(entry* d) {
#ifdef LIVE_DIALOG
  (void)d;
  return 1;
#endif
  return !d->delay;
}
static unsigned char THISCALL entry_edit_preset(entry* d, preset* p, HWND parent) {
  (void)p;
  if (d->delay) return 0;
#ifdef FAULT_DIALOG_NO_WINDOW
  (void)parent;
  return 0;
#endif
  InterlockedIncrement(&dialog_open);
  const INT_PTR ended = DialogBoxIndirectParamW(this_module, &gain_dialog_template.head, parent, gain_dialog, 0);
  InterlockedDecrement(&dialog_open);
#ifdef FAULT_DIALOG_CHANGES
  return ended != -1;
#endif
  return ended == IDOK; /* the preset is as it was: there is nothing to set */
}

#ifdef FAULT_STATIC_ZERO
static const entry_table the_entry_table = {{static_zero, static_count, entry_query},
#else
static const entry_table the_entry_table = {{static_count, static_count, entry_query},
#endif
                                            entry_display_name,
                                            entry_make_default_preset,
                                            entry_create_effect,
                                            entry_effect_guid,
                                            entry_has_settings_dialog,
                                            entry_edit_preset};
static entry gain_entry = {&the_entry_table, 0};
#ifdef LIVE_DIALOG
/* The live dialog of "C delay": a preset of the component's own goes to the host's callback. */
typedef struct edit_callback edit_callback;
typedef struct {
  void(THISCALL* preset_changed)(edit_callback*, preset*);
} edit_callback_table;
struct edit_callback {
  const edit_callback_table* t;
};
typedef struct {
  const preset_table* t;
  GUID owner;
  uint8_t byte;
  uint32_t count;
} own_preset;
static GUID* THISCALL own_owner(preset* p, GUID* out) {
  *out = ((own_preset*)p)->owner;
  return out;
}
static void THISCALL own_assign_owner(preset* p, const GUID* g) { ((own_preset*)p)->owner = *g; }
static const uint8_t* THISCALL own_bytes(preset* p) { return ((own_preset*)p)->count != 0 ? &((own_preset*)p)->byte : NULL; }
static uint32_t THISCALL own_count(preset* p) { return ((own_preset*)p)->count; }
static void THISCALL own_assign_bytes(preset* p, const void* bytes, uint32_t size) {
  own_preset* o = (own_preset*)p;
  o->count = size != 0 ? 1 : 0;
  if (size != 0) o->byte = *(const uint8_t*)bytes;
}
static const preset_table own_preset_table = {own_owner, own_assign_owner, own_bytes, own_count, own_assign_bytes};
static void THISCALL entry_edit_preset_live(entry* d, preset* start, HWND parent, edit_callback* callback) {
  (void)d;
  (void)start;
#ifdef FAULT_LIVE_WRONG_OWNER
  own_preset handed = {&own_preset_table, gain_class, 0, 0};
#else
  own_preset handed = {&own_preset_table, delay_class, 1, 1}; /* the starting preset holds no bytes */
#endif
  callback->t->preset_changed(callback, (preset*)&handed);
  DialogBoxIndirectParamW(this_module, &gain_dialog_template.head, parent, gain_dialog, 0);
}
static const struct {
  entry_table v1;
  void(THISCALL* edit_preset_live)(entry*, preset*, HWND, edit_callback*);
} the_live_entry_table = {{{static_count, static_count, entry_query},
                           entry_display_name,
                           entry_make_default_preset,
                           entry_create_effect,
                           entry_effect_guid,
                           entry_has_settings_dialog,
                           entry_edit_preset},
                          entry_edit_preset_live};
static entry delay_entry = {&the_live_entry_table.v1, 1};
#else
static entry delay_entry = {&the_entry_table, 1};
#endif

/* ------------------------------------------------------------------ the component version */

static char* file_name; /* set_module_location's copy, freed at unload */

typedef struct version version;
typedef struct {
  service_table base;
  void(THISCALL* report[4])(version*, host_string*);
} version_table;
struct version {
  const version_table* t;
};
static unsigned char THISCALL version_query(service* s, service** out, const GUID* g) {
#ifdef FAULT_QUERY_NOT_OWN
  (void)g;
  (void)s;
  (void)out;
  return 0;
#endif
  if (!same(g, &componentversion_guid)) return 0;
  assign(out, s);
  return 1;
}
static void THISCALL report_file_name(version* v, host_string* out) {
  (void)v;
  out->t->replace_text(out, file_name != NULL ? file_name : "", ~0u);
}
static void THISCALL report_name(version* v, host_string* out) {
  (void)v;
#ifdef FAULT_EMPTY_NAME
  out->t->replace_text(out, "", ~0u);
#elif defined(FAULT_NOT_UTF8)
  out->t->replace_text(out, "C fixture \xff", ~0u);
#else
  out->t->replace_text(out, "C fixture", ~0u);
#endif
}
static void THISCALL report_version(version* v, host_string* out) {
  (void)v;
#ifdef FAULT_EMPTY_VERSION
  out->t->replace_text(out, "", ~0u);
#elif defined(FAULT_VERSION_APPENDS)
  out->t->append_text(out, "1.0", ~0u);
#else
  out->t->replace_text(out, "1.0", ~0u);
#endif
}
static void THISCALL report_about(version* v, host_string* out) {
  (void)v;
#ifdef FAULT_VERSION_PER_PROCESS
  char about[64];
  wsprintfA(about, "A component in plain C, in process %lu.", GetCurrentProcessId());
  out->t->replace_text(out, about, ~0u);
#else
  out->t->replace_text(out, "A component in plain C.", ~0u);
#endif
}
static const version_table the_version_table = {{static_count, static_count, version_query},
                                                {report_file_name, report_name, report_version, report_about}};
static version the_version = {&the_version_table};

/* ------------------------------------------------------------------ factories and client */

typedef struct factory factory;
typedef struct {
  void(THISCALL* create_instance)(factory*, service**);
} factory_table;
struct factory {
  const factory_table* t;
  factory* next;
  const GUID* class_guid;
  service* service;
};
static void THISCALL factory_create(factory* f, service** out) {
#ifdef FAULT_NO_SERVICE
  if (f->service == (service*)&the_version) return;
#endif
  assign(out, f->service);
}
static const factory_table the_factory_table = {factory_create};
#ifdef FAULT_NO_CLASS
static factory version_record = {&the_factory_table, NULL, NULL, (service*)&the_version};
#else
static factory version_record = {&the_factory_table, NULL, &componentversion_guid, (service*)&the_version};
#endif
static factory delay_record = {&the_factory_table, &version_record, &dsp_entry_guid, (service*)&delay_entry};
#ifdef FAULT_REGISTERED_V2
static const GUID dsp_entry_v2_guid = {0x9EC5D45E, 0x10F5, 0x46A7, {0x95, 0x46, 0xF3, 0xAC, 0xEC, 0x68, 0xB1, 0x49}};
static factory gain_record = {&the_factory_table, &delay_record, &dsp_entry_v2_guid, (service*)&gain_entry};
#else
static factory gain_record = {&the_factory_table, &delay_record, &dsp_entry_guid, (service*)&gain_entry};
#endif

/* The configuration, 6 bytes: "CFIX", a version byte, and a value of the component's own that a
   load of the stream restores. */
static uint8_t loads_seen;

typedef struct client client;
typedef struct {
  int32_t(THISCALL* protocol_version)(client*);
  factory*(THISCALL* get_factory_list)(client*);
  void(THISCALL* save_config)(client*, writer*, abort_signal*);
  void(THISCALL* load_config)(client*, reader*, abort_signal*);
  void(THISCALL* set_module_location)(client*, const char*, const char*);
  void(THISCALL* set_services_ready)(client*, unsigned char);
  unsigned char(THISCALL* is_debug_build)(client*);
} client_table;
struct client {
  const client_table* t;
};

static int32_t THISCALL client_protocol(client* c) {
  (void)c;
  return 73;
}
static factory* THISCALL client_factories(client* c) {
  (void)c;
#ifdef FAULT_HEAD_CHANGES
  static int calls;
  if (++calls % 2 == 0) return &delay_record;
#endif
#ifdef FAULT_NO_RECORDS
  return NULL;
#endif
#ifdef FAULT_CIRCLE
  version_record.next = &gain_record;
#endif
  return &gain_record;
}
#ifdef FAULT_SAVE_LEAVES_BUSY
static int saving;
#endif
#ifdef FAULT_SAVE_SWALLOWS
#include <setjmp.h>
static jmp_buf swallowed;
static volatile DWORD saving_thread;
static LONG CALLBACK swallow_cxx_exception(EXCEPTION_POINTERS* x) {
  if (x->ExceptionRecord->ExceptionCode == 0xE06D7363 && saving_thread == GetCurrentThreadId()) longjmp(swallowed, 1);
  return EXCEPTION_CONTINUE_SEARCH;
}
#endif
static void THISCALL client_save(client* c, writer* w, abort_signal* abort) {
#ifdef FAULT_SAVE_SWALLOWS
  const uint8_t whole[6] = {'C', 'F', 'I', 'X', 1, 0};
  void* const handler = AddVectoredExceptionHandler(1, swallow_cxx_exception);
  saving_thread = GetCurrentThreadId();
  if (setjmp(swallowed) == 0) w->t->write_all(w, whole, sizeof whole, abort);
  saving_thread = 0;
  RemoveVectoredExceptionHandler(handler);
  (void)c;
  return;
#endif
#ifdef FAULT_SAVE_WHILE_PROCESSING
  if (processing != 0) return; /* meant to wait for the block in hand */
#endif
  (void)c;
#ifdef FAULT_CONFIG_DRIFTS
  const uint8_t stream[6] = {'C', 'F', 'I', 'X', 1, (uint8_t)(loads_seen + 1)};
#else
  const uint8_t stream[6] = {'C', 'F', 'I', 'X', 1, loads_seen};
#endif
#ifdef FAULT_SAVE_LEAVES_BUSY
  if (saving) return;
  saving = 1;
  w->t->write_all(w, stream, sizeof stream, abort);
  saving = 0; /* not reached when the writer throws: no cleanup runs in a C frame */
  return;
#endif
  w->t->write_all(w, stream, sizeof stream, abort);
}
static void THISCALL client_load(client* c, reader* r, abort_signal* abort) {
  (void)c;
  uint8_t stream[6];
#ifdef FAULT_READ_SOME_LOOP
  uint32_t got = r->t->read_some(r, stream, sizeof stream, abort);
  if (got != 0)
    while (got < sizeof stream) got += r->t->read_some(r, stream + got, sizeof stream - got, abort);
#else
  const uint32_t got = r->t->read_some(r, stream, sizeof stream, abort);
#endif
  if (got == sizeof stream && memcmp(stream, "CFIX", 4) == 0 && stream[4] == 1) loads_seen = stream[5];
}
static void THISCALL client_location(client* c, const char* path, const char* name) {
  (void)c;
  (void)path;
  const size_t n = strlen(name);
  char* copy = malloc(n + 1);
  if (copy == NULL) return;
  memcpy(copy, name, n + 1);
  free(file_name);
  file_name = copy;
}
static void THISCALL client_services_ready(client* c, unsigned char ready) {
  (void)c;
  (void)ready;
}
static unsigned char THISCALL client_debug(client* c) {
  (void)c;
  return 0;
}
static const client_table the_client_table = {client_protocol, client_factories, client_save, client_load,
                                              client_location, client_services_ready, client_debug};
static client the_client = {&the_client_table};

__declspec(dllexport) client* trelvo_get_interface(void* host_api, HINSTANCE instance) {
  (void)host_api;
  (void)instance;
  return &the_client;
}

#ifdef FAULT_LEAK_PER_LOAD
void* volatile leaked_at_load;
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) this_module = instance;
  if (reason == DLL_PROCESS_DETACH) {
    free(file_name);
    file_name = NULL;
  }
#ifdef FAULT_LEAK_PER_LOAD
  if (reason == DLL_PROCESS_ATTACH) leaked_at_load = malloc(4096); /* a new one at every load */
#endif
#ifdef FAULT_HANDLE_PER_LOAD
  if (reason == DLL_PROCESS_ATTACH) CreateEventW(NULL, TRUE, FALSE, NULL);
#endif
#ifdef FAULT_THREAD_PER_LOAD
  if (reason == DLL_PROCESS_ATTACH) start_endless_thread();
#endif
#ifdef FAULT_PINNED
  HMODULE self;
  if (reason == DLL_PROCESS_ATTACH)
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, (LPCWSTR)&DllMain, &self);
#endif
  return TRUE;
}
