// The bass editor in a GTK 3 host: the built bundle loaded through its
// exports, its view embedded into a GtkSocket of a GtkWindow on a private X
// server, timers on the GLib main loop, input through XTEST.
//
// GTK follows the keyboard focus of its toplevel and tells the embedded
// window about it with XEmbed messages; it also passes the keys of a focused
// socket on to the embedded window. These tests pin down how the editor lives
// with both.
#include "tests/gtkhost/gtkhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/params.h"
#include "tests/editor/viewhost.h"
#include "tests/host/host.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace tests::gtkhost {
namespace {

namespace testhost = tarvik::testhost;
using namespace bassdrune;

// The editor's timer interval as the host registers it.
constexpr int tickMs = 40;

std::pair<int, int> centre(irect r) { return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2}; }

class GtkHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (module_ == nullptr) module_ = new testhost::Module(BASS_DRUNE_BUNDLE);
  }
  static void TearDownTestSuite() {
    // GTK keeps its connection to the end of the process but uses it no more.
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // Started here rather than for the suite, so that every test fails when
    // there is no X server for it. GTK opens its display once per process.
    if (server_ == nullptr) {
      auto s = xvfb::Server::Start({1280, 1024, 24});
      ASSERT_TRUE(s) << s.error();
      server_ = s->release();
      setenv("DISPLAY", server_->Display().c_str(), 1);
    }
    ASSERT_TRUE(InitGtk()) << "GTK cannot open " << server_->Display();
    ASSERT_TRUE(module_->Ok()) << module_->Error();
    abi::IPluginFactory* f = module_->Factory();
    ASSERT_NE(f, nullptr);
    abi::PClassInfo info{};
    ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), abi::kResultOk);

    x = std::make_unique<xvfb::Host>(server_->Display());
    win = std::make_unique<Window>(editorWidth, editorHeight);
    frame.socket = win->socket;
    inst = std::make_unique<testhost::Instance>(f, info.cid);
    ASSERT_TRUE(inst->Ok());
    ASSERT_EQ(inst->component->lpVtbl->initialize(inst->component, nullptr), abi::kResultOk);
    ASSERT_EQ(inst->controller->lpVtbl->setComponentHandler(inst->controller, handler.get()), abi::kResultOk);

    view = inst->controller->lpVtbl->createView(inst->controller, "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
    ASSERT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(win->SocketID()),
                                     abi::kPlatformTypeX11EmbedWindowID),
              abi::kResultTrue);
    ASSERT_TRUE(RunUntil([&] { return win->PlugID() != 0 && frame.Ticks() > 2; }));
    ASSERT_EQ(frame.Timers(), 1u);

    // Without a window manager the host window gets the focus from us, and
    // the socket the focus inside it, as a click into a host's plug-in window
    // would give them.
    xcb_set_input_focus(x->Conn(), XCB_INPUT_FOCUS_PARENT, win->ToplevelID(), XCB_CURRENT_TIME);
    x->Sync();
    gtk_widget_grab_focus(win->socket);
    ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(win->toplevel)); }));
    ASSERT_TRUE(gtk_widget_has_focus(win->socket));
    Ticks(3);
  }
  void TearDown() override {
    if (view != nullptr) {
      view->lpVtbl->removed(view);
      EXPECT_EQ(view->lpVtbl->release(view), 0u);
    }
    EXPECT_EQ(frame.Timers(), 0u);
    EXPECT_EQ(frame.refs, 1);
    inst.reset();
    win.reset();
    x.reset();
  }

  // Runs the main loop until the editor's timer has fired n more times.
  void Ticks(int n) {
    const int until = frame.Ticks() + n;
    ASSERT_TRUE(RunUntil([&] { return frame.Ticks() >= until; }, n * tickMs * 10 + 1000));
  }

  // The editor's window on the screen.
  xvfb::Host::Geometry Editor() {
    auto g = x->RootGeometry(win->PlugID());
    EXPECT_TRUE(g);
    return g.value_or(xvfb::Host::Geometry{0, 0, 0, 0});
  }
  // Pointer to a point of the editor.
  void Move(int px, int py) {
    const auto g = Editor();
    x->MovePointer(g.x + px, g.y + py);
  }
  std::optional<xcb_window_t> OpenMenu(int selector) {
    auto [sx, sy] = centre(newDruneLayout(editorWidth, editorHeight).selectorBounds(editorSelectors[selector]));
    Move(sx, sy);
    x->Click(3);
    if (!RunUntil([&] { return x->MappedPopups().size() == 1; })) return std::nullopt;
    return x->MappedPopups()[0];
  }
  bool MenuOpen() { return x->MappedPopups().size() == 1; }

  static xvfb::Server* server_;
  static testhost::Module* module_;

  std::unique_ptr<xvfb::Host> x;
  std::unique_ptr<Window> win;
  Frame frame;
  std::unique_ptr<testhost::Instance> inst;
  tests::editor::ComponentHandler handler;
  abi::IPlugView* view = nullptr;
};

xvfb::Server* GtkHost::server_ = nullptr;
testhost::Module* GtkHost::module_ = nullptr;

TEST_F(GtkHost, AMenuStaysOpenUntilAnItemIsChosen) {
  auto popup = OpenMenu(1);  // the algorithm selector
  ASSERT_TRUE(popup);
  // The menu's grab takes the keyboard from GTK's window, which then reports
  // a lost focus to the editor; the menu must outlive that.
  const auto opened = std::chrono::steady_clock::now();
  const int until = frame.Ticks() + 10;
  RunUntil([&] { return !MenuOpen() || frame.Ticks() >= until; });
  const auto lifetime = std::chrono::steady_clock::now() - opened;
  ASSERT_TRUE(MenuOpen()) << "the menu closed after "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count() << " ms";

  auto g = x->RootGeometry(*popup);
  ASSERT_TRUE(g);
  x->MovePointer(g->x + 40, g->y + 3 + 2 * 17 + 8);  // the third item
  x->Click(1);
  ASSERT_TRUE(RunUntil([&] { return !MenuOpen() && handler.calls.size() == 3; }));
  EXPECT_EQ(handler.Log(), "beginEdit 4, performEdit 4, endEdit 4");
  EXPECT_EQ(handler.Performed(algorithmID), std::vector<double>{1});

  // The host telling the view that it lost the focus closes a menu.
  ASSERT_TRUE(OpenMenu(0));
  Ticks(3);
  ASSERT_TRUE(MenuOpen());
  EXPECT_EQ(view->lpVtbl->onFocus(view, 0), abi::kResultOk);
  EXPECT_TRUE(RunUntil([&] { return !MenuOpen(); }));
}

TEST_F(GtkHost, ARealFocusLossStillReachesTheEditor) {
  // A menu opened and dismissed with its keys leaves focus handling as it was.
  ASSERT_TRUE(OpenMenu(0));
  Ticks(3);
  const uint8_t escape = x->Keycode(0xFF1B);
  ASSERT_NE(escape, 0);
  x->Key(escape, true);
  x->Key(escape, false);
  ASSERT_TRUE(RunUntil([&] { return !MenuOpen(); }));
  EXPECT_EQ(handler.Log(), "");

  // A dial drag, then the focus goes to another application's window: GTK's
  // window is no longer active, and the editor ends the drag's gesture while
  // the button is still down.
  auto [fx, fy] = centre(newDruneLayout(editorWidth, editorHeight).dialBounds(frequencyID));
  Move(fx, fy);
  x->Button(1, true);
  Ticks(2);
  Move(fx, fy - 30);
  ASSERT_TRUE(RunUntil([&] { return handler.calls.size() >= 2; }));
  ASSERT_EQ(handler.calls[0].method, "beginEdit");
  const xcb_window_t other = x->CreateWindow(1100, 0, 100, 100);
  xcb_set_input_focus(x->Conn(), XCB_INPUT_FOCUS_PARENT, other, XCB_CURRENT_TIME);
  x->Sync();
  EXPECT_TRUE(RunUntil([&] { return handler.calls.back().method == "endEdit"; }));
  EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(win->toplevel)));
  x->Button(1, false);
}

TEST_F(GtkHost, TheHostSeesEachKeyOnce) {
  const uint8_t code = x->Keycode('a');
  ASSERT_NE(code, 0);
  struct pointer {
    const char* where;
    bool inside;
  };
  // GTK's window has the focus. With the pointer elsewhere the key goes to
  // GTK, whose socket passes it on to the editor: the editor must not send it
  // back. With the pointer over the editor the server gives the key to the
  // editor's window, which passes it to GTK; the socket sends it back once
  // more, and that copy is dropped.
  for (const pointer& p : {pointer{"outside the editor", false}, pointer{"over the editor", true}}) {
    SCOPED_TRACE(p.where);
    if (p.inside) {
      Move(editorWidth / 2, 30);
    } else {
      x->MovePointer(1200, 1000);
    }
    Ticks(2);
    win->keyPresses.clear();
    x->Key(code, true);
    x->Key(code, false);
    Ticks(5);
    EXPECT_EQ(win->keyPresses, std::vector<uint16_t>{code});
  }
  EXPECT_EQ(handler.Log(), "");
}

}  // namespace
}  // namespace tests::gtkhost
