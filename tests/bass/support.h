// What the bundle tests share: the loaded "Bass Drune" module, host-side
// helpers for parameters and state, and renders of a signal through the
// bundle and through the processor compiled into the test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/testsignal.h"
#include "tests/host/host.h"

namespace basstest {

namespace abi = tarvik::vst3::abi;
using tarvik::testhost::Block;
using tarvik::testhost::HostStream;
using tarvik::testhost::Instance;
using tarvik::testhost::Module;
using bassdrune::testsignal::Stereo;

Module& BassModule();
abi::IPluginFactory* Factory();
// The class identifier derived from the plug-in's identifier string.
std::array<uint8_t, 16> BassCID();

// A new instance of the class.
struct BassInstance : Instance {
  BassInstance() : Instance(Factory(), BassCID().data()) {}
};

double Get(Instance& in, uint32_t id);
abi::tresult Set(Instance& in, uint32_t id, double normalized);
std::string Text(Instance& in, uint32_t id, double normalized);

std::vector<uint8_t> GetState(Instance& in);
abi::tresult SetState(Instance& in, std::vector<uint8_t> bytes);

// The custom block of a component state (empty when there is none).
std::vector<uint8_t> CustomBlock(const std::vector<uint8_t>& state);
// The state with its custom block replaced (the length field follows).
std::vector<uint8_t> WithCustomBlock(const std::vector<uint8_t>& state, const std::vector<uint8_t>& block);

// A parameter change at an absolute frame of a render.
struct Change {
  int64_t frame;
  uint32_t id;
  double value;
};

struct Render {
  double rate = 48000;
  std::vector<std::pair<uint32_t, double>> initial;  // set through the controller before processing
  std::vector<Change> changes;                       // sent with the audio blocks, sorted by frame
  std::vector<int> blocks = {512};                   // block lengths, repeated
  int maxBlock = 4096;
};

// The signal through the bundle: interleaved left, right output samples.
std::vector<float> ThroughBundle(const Render& r, const Stereo& in);
// The same through the processor compiled into the test, driven the way the
// host bridge drives it (sub-blocks at every change offset).
std::vector<float> ThroughProcessor(const Render& r, const Stereo& in);

bool SameBits(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace basstest
