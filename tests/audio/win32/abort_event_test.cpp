// The abort signal over a real Win32 event: manual reset, created unsignalled, closed with its
// owner; and one event per call of the older processing entry point.
#include <gtest/gtest.h>

#include <vector>

#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_impl_base.h"
#include "audio/event_handle.h"
#include "tests/support/test_chunk_list.h"

namespace {

bool is_open(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

TEST(AbortEvent, IsAManualResetEventCreatedUnsignalled) {
  HANDLE h = nullptr;
  {
    trelvo_io::abort_callback_impl abort;
    h = abort.abort_event();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(abort.abort_requested());
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    abort.request_abort();
    EXPECT_TRUE(abort.abort_requested());
    // Manual reset: a successful wait does not reset it.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  }
  EXPECT_FALSE(is_open(h));
}

TEST(AbortEvent, CreatingAgainClosesTheHeldEvent) {
  event_handle event;
  EXPECT_EQ(event.get(), nullptr);
  event.create(false, true);
  HANDLE first = event.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);  // initially signalled, auto reset
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  event.create(true, false);
  HANDLE second = event.get();
  ASSERT_NE(second, nullptr);
  // A closed handle's value may be handed out again at once; then it names the new event.
  if (second != first) {
    EXPECT_FALSE(is_open(first));
  }
  EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  event.close();
  EXPECT_EQ(event.get(), nullptr);
  EXPECT_FALSE(is_open(second));
  event.close();  // closing an empty holder does nothing
}

class event_watching_effect : public dsp_impl_base_t<dsp_v2> {
 public:
  void drop_state() override {}
  double latency_seconds() override { return 0.0; }
  bool wants_track_end_notice() override { return false; }
  void on_track_end(trelvo_io::abort_callback&) override {}
  void on_playback_end(trelvo_io::abort_callback& abort) override { events.push_back(abort.abort_event()); }
  bool process_block(audio_chunk&, trelvo_io::abort_callback& abort) override {
    HANDLE h = abort.abort_event();
    signalled_seen = signalled_seen || WaitForSingleObject(h, 0) != static_cast<DWORD>(WAIT_TIMEOUT);
    events.push_back(h);
    return true;
  }
  std::vector<HANDLE> events;
  bool signalled_seen = false;
};

TEST(AbortEvent, EachProcessCallCreatesAndClosesOneEvent) {
  service_impl_t<event_watching_effect> fx;
  test_chunk_list list;
  list.add(make_chunk(2, 1, 8000));
  fx.process(list, no_track(), dsp::flag_end_of_playback);
  ASSERT_EQ(fx.events.size(), 2u);
  EXPECT_EQ(fx.events[0], fx.events[1]);
  EXPECT_FALSE(is_open(fx.events[0]));  // closed when process returned
  fx.process(list, no_track(), 0);
  ASSERT_EQ(fx.events.size(), 3u);
  EXPECT_FALSE(is_open(fx.events[2]));
  EXPECT_FALSE(fx.signalled_seen);
}

}  // namespace
