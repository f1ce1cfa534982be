// Shared by the panel's window and menu tests: a private X server, the host's
// window and a panel opened in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "internal/orvpanel/window.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace orvpanel {

class PanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = tests::xvfb::Server::Must({1024, 768, 24}).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    setenv("DISPLAY", server_->Display().c_str(), 1);
    host = std::make_unique<tests::xvfb::Host>(server_->Display());
    parent = host->CreateWindow(0, 0, 600, 500, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    panel = Window::OpenX11(parent, Size{476, 413}, "Panel");
    ASSERT_TRUE(panel);
    panel->WatchInput();
    drain();
  }
  void TearDown() override {
    panel.reset();
    host.reset();
  }

  // Takes events until the panel is idle.
  std::vector<Event> drain() {
    std::vector<Event> out;
    for (int i = 0; i < 10000; i++) {
      auto [ev, ok] = panel->Next();
      if (!ok) break;
      if (ev.Kind >= 0) out.push_back(ev);
    }
    return out;
  }
  // Takes events until one of the kind arrives (bounded by a timeout).
  std::vector<Event> until(int kind) {
    std::vector<Event> out;
    tests::xvfb::Eventually([&] {
      for (const Event& e : drain()) out.push_back(e);
      for (const Event& e : out) {
        if (e.Kind == kind) return true;
      }
      return false;
    });
    return out;
  }

  static tests::xvfb::Server* server_;
  std::unique_ptr<tests::xvfb::Host> host;
  xcb_window_t parent = 0;
  std::unique_ptr<Window> panel;
};

inline tests::xvfb::Server* PanelTest::server_ = nullptr;

}  // namespace orvpanel
