// The X11 backend: one x11Display per connection, shared by a child window
// and its popups, and one x11Window per child or popup.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/ui/native/keyboard.h"
#include "tarvik/pkg/ui/native/native.h"

namespace tarvik::native {

namespace pixfmt = internal::pixfmt;

// Event-mask bits of the windows.
inline constexpr uint32_t x11BaseEvents = 0x22A00C;  // buttons, button motion, exposure, structure, focus
inline constexpr uint32_t x11InputEvents = 0x73;     // keys, crossing, pointer motion
inline constexpr uint32_t x11PopupEvents = 0x804F;   // keys, buttons, pointer motion, exposure
inline constexpr uint16_t x11SizeMask = 12;          // ConfigureWindow width and height

// Detail of an X11 protocol error returned by a confirmed request.
struct x11Error {
  uint8_t code;
  uint8_t major;
  uint16_t minor;
};
// Turns an error record into an Error with an x11Error detail (and frees it).
base::Error x11ErrorOf(xcb_generic_error_t* e, const char* request);
// True for a Window or Drawable error: the window no longer exists.
bool isGoneError(const base::Error& err);

struct x11HeldKey {
  bool forwarded = false;
  bool down = false;
  xcb_window_t target = 0;
  xcb_window_t child = 0;
  uint32_t mask = 0;
};

struct x11KeyID {
  bool press = false;
  uint8_t code = 0;
  uint32_t time = 0;
  friend bool operator==(const x11KeyID&, const x11KeyID&) = default;
};

inline constexpr int x11EchoLimit = 8;

class x11Window;

// A System V shared-memory segment attached by the server, which reads
// frames from it (ShmPutImage). The segment is marked for removal as soon as
// the server has attached it, so the kernel frees it once both sides have
// detached, even if this process dies.
struct x11ShmSegment {
  xcb_shm_seg_t seg = 0;
  uint8_t* addr = nullptr;
  size_t size = 0;
};

struct x11Display {
  xcb_connection_t* conn = nullptr;
  const xcb_screen_t* screen = nullptr;
  pixfmt::Visual visual;
  xcb_visualid_t visualID = 0;
  uint8_t depth = 0;
  xcb_colormap_t colormap = 0;
  uint32_t maxRows = 0;  // payload bytes of one PutImage
  x11Keymap keymap;
  struct {
    xcb_atom_t embed = 0, embedInfo = 0, clipboard = 0, utf8 = 0, paste = 0, wmName = 39;
  } atoms;
  std::unordered_map<xcb_window_t, x11Window*> windows;
  std::array<x11HeldKey, 256> keys{};
  x11KeyID lastKey;
  // Identities of keys sent to the host, oldest first (a small ring).
  std::array<x11KeyID, x11EchoLimit> echoes{};
  int echoCount = 0;
  uint64_t roundTrips = 0;
  // MIT-SHM: -1 until first asked, then 1 while the server takes shared
  // memory from this client and 0 once it does not (no extension, a remote
  // server, a refused attach).
  int shm = -1;
  // Passive mode: the task that drains the event queue.
  std::thread drain;

  x11Display() = default;
  x11Display(const x11Display&) = delete;
  x11Display& operator=(const x11Display&) = delete;
  ~x11Display() { disconnect(); }

  // Closes the connection (at most once); the server then destroys whatever
  // this connection created.
  void disconnect();

  // Waits for the result of a checked request without a reply.
  base::Error check(xcb_void_cookie_t ck, const char* request);
  // Sends GetInputFocus and waits for its answer: everything sent before has
  // reached the server and every event it produced is in the queue.
  void roundTrip();
  // Awaits a reply: counts the round trip and turns a missing reply into an
  // error (the request failed or the connection is gone).
  //   xcb_generic_error_t* e = nullptr;
  //   auto r = d->await(xcb_get_geometry_reply(c, ck, &e), e, "GetGeometry", &err);
  template <class R>
  std::unique_ptr<R, void (*)(void*)> await(R* reply, xcb_generic_error_t*& e, const char* request,
                                            base::Error* err) {
    roundTrips++;
    if (!reply) {
      *err = e ? x11ErrorOf(e, request) : connectionError();
    } else if (e) {
      free(e);
    }
    e = nullptr;
    return std::unique_ptr<R, void (*)(void*)>(reply, free);
  }
  base::Error connectionError() const;

  // Whether frames may go through shared memory (asks the server once).
  bool shmUsable();

  base::Error findVisual(xcb_visualid_t visual, uint8_t depth);
  void internAtoms();
  base::Error loadKeymap();

  // Event routing.
  void handle(xcb_generic_event_t* ev);
  x11Window* find(xcb_window_t id) const;
  void resetKeys();
  bool takeEcho(const x11KeyID& k);
  void addEcho(const x11KeyID& k);
};

class x11Window final : public backend {
 public:
  x11Window(std::shared_ptr<x11Display> d, Window* w, xcb_window_t id);
  ~x11Window() override;

  bool alive() override;
  bool capture() override;
  void close() override;
  std::pair<Modifiers, uint32_t> modifiers() override;
  std::expected<std::shared_ptr<Window>, base::Error> openPopup(Window& opener, const PopupOptions& opts) override;
  base::Error present(const Image& img, std::span<const Rect> rects) override;
  int pump(int limit) override;
  void releaseCapture() override;
  base::Error resize(Size s) override;
  void setInput(InputMask mask) override;
  bool hasFrame() const override { return frameOK && !dead; }
  uint32_t id() const override { return id_; }
  uint64_t roundTrips() const override { return d->roundTrips; }

  uint32_t eventMask() const;
  // Sends whole rows [y0, y1) of the stored frame.
  base::Error put(xcb_drawable_t drawable, int y0, int y1);
  // Sends one rectangle of the stored frame (window coordinates); *sequence,
  // when given, gets the sequence number of the first request sent.
  base::Error putRect(xcb_drawable_t drawable, Rect r, uint32_t* sequence = nullptr);
  // Makes frame hold size bytes, in shared memory when the server takes it;
  // the new frame is zeroed.
  void allocateFrame(size_t size);
  // Gives the frame's storage back (detaching a shared segment).
  void releaseFrame();
  bool attachShm(size_t size);
  // Waits until the server has read the shared frame of the last
  // ShmPutImage, so that converting the next one cannot tear it.
  void awaitShmRead();
  base::Error presentBackground();
  base::Error setProperty(xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count, const void* data);
  base::Error childError(base::Error err);
  base::Error makeGC();

  // Events routed here by the display.
  void button(const xcb_button_press_event_t* ev, bool press);
  // One Expose event; sequence is the number of the last request of this
  // connection that the server had done when it made the event.
  void expose(const xcb_expose_event_t* ev, uint32_t sequence);
  void crossing(const xcb_enter_notify_event_t* ev, bool enter);
  void key(const xcb_key_press_event_t* ev, bool press);
  void embedMessage(const xcb_client_message_event_t* ev);
  // One of this child's popups is open and still holds its grab.
  bool popupHoldsGrab();
  void keyTarget(x11HeldKey* held);
  // The keyboard focus is on a window other than this one.
  bool focusElsewhere();
  void forwardKey(const xcb_key_press_event_t* ev, bool press, const x11HeldKey& held);
  void closePopup();

  std::shared_ptr<x11Display> d;
  Window* w;
  xcb_window_t id_;
  xcb_gcontext_t gc = 0;
  int width = 0, height = 0;
  InputMask input = 0;
  bool dead = false;
  bool passive = false;
  bool popup = false;
  std::vector<std::shared_ptr<Window>> popups;
  // The last converted frame in server layout, Stride(width) x height bytes:
  // a view of the shared segment, or of heapFrame without one.
  std::span<uint8_t> frame;
  std::vector<uint8_t> heapFrame;
  x11ShmSegment shm;
  // Sequence number of the last unconfirmed ShmPutImage, while one may be
  // unread.
  uint32_t shmPutSequence = 0;
  bool shmPutPending = false;
  // PutImage rows of a rectangle narrower than the frame, packed.
  std::vector<uint8_t> band;
  // The rectangles of the present being sent, in window coordinates.
  std::vector<Rect> clipped;
  bool frameOK = false;
  // The sequence number of the first request of the last present that sent
  // the whole frame, while frameOK holds: the server lost nothing it made
  // before that request.
  uint32_t wholeSequence = 0;
  // What the server lost in the Expose series being taken, to be sent again
  // from the stored frame with its last event.
  std::vector<Rect> exposed;
  // An explicit pointer grab of this window is in force (see capture).
  bool grabbed = false;
};

}  // namespace tarvik::native
