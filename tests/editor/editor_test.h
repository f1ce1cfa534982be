// Shared by the editor's end-to-end tests: a private X server, the bundle
// loaded through its exports, one instance with a component handler, the
// host's window and the editor's view in it.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/editor/viewhost.h"
#include "tests/host/host.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace tests::editor {

namespace testhost = tarvik::testhost;

// Open file descriptors of the process (an X connection is one).
inline int OpenFiles() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

class EditorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = xvfb::Server::Must({1024, 768, 24}).release();
    setenv("DISPLAY", server_->Display().c_str(), 1);
    // Loaded once and kept for the whole process, as hosts keep modules.
    if (module_ == nullptr) module_ = new testhost::Module(BASS_DRUNE_BUNDLE);
    ASSERT_TRUE(module_->Ok()) << module_->Error();
    abi::IPluginFactory* f = module_->Factory();
    ASSERT_NE(f, nullptr);
    abi::PClassInfo info{};
    ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), abi::kResultOk);
    std::copy(info.cid, info.cid + 16, cid_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    setenv("DISPLAY", server_->Display().c_str(), 1);
    x = std::make_unique<xvfb::Host>(server_->Display());
    parent = x->CreateWindow(0, 0, 1000, 740, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    files = OpenFiles();
    inst = NewInstance();
    ASSERT_TRUE(inst && inst->Ok());
    ASSERT_EQ(controller()->lpVtbl->setComponentHandler(controller(), handler.get()), abi::kResultOk);
  }
  void TearDown() override {
    if (view) ReleaseView();
    inst.reset();
    x.reset();
  }

  std::unique_ptr<testhost::Instance> NewInstance() {
    auto i = std::make_unique<testhost::Instance>(module_->Factory(), cid_);
    if (i->Ok()) {
      EXPECT_EQ(i->component->lpVtbl->initialize(i->component, nullptr), abi::kResultOk);
    }
    return i;
  }
  abi::IEditController* controller() { return inst->controller; }

  // createView("editor"), setFrame and attached to the host's window.
  void Open() {
    if (!view) {
      view = controller()->lpVtbl->createView(controller(), "editor");
      ASSERT_NE(view, nullptr);
      ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
    }
    ASSERT_EQ(view->lpVtbl->isPlatformTypeSupported(view, abi::kPlatformTypeX11EmbedWindowID), abi::kResultTrue);
    ASSERT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{parent}),
                                     abi::kPlatformTypeX11EmbedWindowID),
              abi::kResultTrue);
    EXPECT_EQ(frame.Timers(), 1u);
    Settle();
  }
  void Remove() {
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->lpVtbl->removed(view), abi::kResultTrue);
  }
  // The host's last reference to the view.
  void ReleaseView() {
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->lpVtbl->release(view), 0u);
    view = nullptr;
  }

  // One timer round of the host's run loop.
  void Tick() { frame.Fire(); }
  // Ticks until the editor has taken everything the server sent so far.
  void Settle() {
    x->Sync();
    for (int i = 0; i < 4; ++i) Tick();
  }
  bool TickUntil(const std::function<bool()>& cond) {
    return xvfb::Eventually([&] {
      Tick();
      return cond();
    });
  }

  xcb_window_t Child() {
    auto kids = x->Children(parent);
    return kids.empty() ? 0 : kids[0];
  }
  abi::ViewRect Size() {
    abi::ViewRect r{};
    EXPECT_EQ(view->lpVtbl->getSize(view, &r), abi::kResultOk);
    return r;
  }

  double Normalized(uint32_t id) { return controller()->lpVtbl->getParamNormalized(controller(), id); }
  double Plain(uint32_t id) {
    return controller()->lpVtbl->normalizedParamToPlain(controller(), id, Normalized(id));
  }
  void SetNormalized(uint32_t id, double v) {
    ASSERT_EQ(controller()->lpVtbl->setParamNormalized(controller(), id, v), abi::kResultOk);
  }

  // Pointer input in window pixels (the host's window sits at the root's
  // origin and the editor at the host window's).
  void Move(int px, int py) { x->MovePointer(px, py); }
  void Down(uint8_t b) { x->Button(b, true); }
  void Up(uint8_t b) { x->Button(b, false); }
  void Click(uint8_t b) { x->Click(b); }
  // A vertical drag from (px, py) upwards by `up` pixels in steps, ticking
  // between them.
  void Drag(int px, int py, int up, int steps = 5) {
    Move(px, py);
    Down(1);
    Settle();
    for (int i = 1; i <= steps; ++i) {
      Move(px, py - up * i / steps);
      Tick();
    }
    Up(1);
    Settle();
  }

  static xvfb::Server* server_;
  static testhost::Module* module_;
  static char cid_[16];

  std::unique_ptr<xvfb::Host> x;
  xcb_window_t parent = 0;
  int files = 0;
  std::unique_ptr<testhost::Instance> inst;
  ComponentHandler handler;
  PlugFrame frame;
  abi::IPlugView* view = nullptr;
};

inline xvfb::Server* EditorTest::server_ = nullptr;
inline testhost::Module* EditorTest::module_ = nullptr;
inline char EditorTest::cid_[16] = {};

}  // namespace tests::editor
