// A DAW's call sequences replayed against the module, call by call as Ardour 7
// makes them: inserting the plug-in, the user's edits through its generic
// controls, reopening a saved session, and choosing a factory program.
//
// Ardour keeps its own copy of every value in single precision. An edit is
// queued into the next block and set through the controller; reopening a
// session loads the saved state (several times over), writes back every value
// it reads from the plug-in through the controller in single precision, and
// queues the exact values into the first block; a program is chosen by
// queueing the program parameter into the next block and setting it through
// the controller, whichever of the two reaches the plug-in first.
//
// What Ardour 7 does with what it is told, and the lock it holds meanwhile,
// is replayed as well (Daw::Ardour): the plug-in must never call the host
// from inside the host's setParamNormalized, setState, setComponentState or
// setActive (Ardour holds its process lock around some of them and takes it
// again in restartComponent), and must still bring Ardour's copies of the
// values and its controls to the plug-in's values.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "plugins/bass/bass-drune/params.h"
#include "tests/bass/support.h"

namespace basstest {
namespace {

using namespace bassdrune;
using tarvik::testhost::ComponentHandler;

constexpr int32_t blockSize = 512;

class Daw {
 public:
  // Inserting the plug-in: initialize, the component handler, its own state
  // copied back in, and processing switched on (unless `start` is false).
  explicit Daw(bool start = true) {
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.component->lpVtbl->initialize(in.component, nullptr), abi::kResultOk);
    EXPECT_EQ(in.controller->lpVtbl->setComponentHandler(in.controller, handler.get()), abi::kResultOk);
    EXPECT_EQ(SetState(in, GetState(in)), abi::kResultOk);
    for (uint32_t id = 0; id < controlsCount; ++id) {
      const auto v = static_cast<float>(Get(in, id));
      ardour.shadow[id] = v;
      ardour.controls[id] = v;
    }
    if (start) Start();
  }
  // Removing it: processing off, the handler taken back.
  ~Daw() {
    Stop();
    in.controller->lpVtbl->setComponentHandler(in.controller, nullptr);
  }

  void Start() {
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, blockSize, 48000};
    EXPECT_EQ(in.processor->lpVtbl->setupProcessing(in.processor, &setup), abi::kResultOk);
    Locked("setActive", [&] { EXPECT_EQ(in.component->lpVtbl->setActive(in.component, 1), abi::kResultOk); });
    EXPECT_EQ(in.processor->lpVtbl->setProcessing(in.processor, 1), abi::kResultOk);
    active = true;
    for (uint32_t id : ardour.resend) Queue(id, ardour.controls[id]);
    ardour.resend.clear();
  }
  // Also what Ardour's bypass does to a plug-in without a bypass parameter.
  void Stop() {
    EXPECT_EQ(in.processor->lpVtbl->setProcessing(in.processor, 0), abi::kResultOk);
    Locked("setActive", [&] { EXPECT_EQ(in.component->lpVtbl->setActive(in.component, 0), abi::kResultOk); });
    active = false;
  }
  bool active = false;

  // Runs one of the host's calls during which the plug-in must not call the
  // host back, and fails the test if it did.
  void Locked(const char* call, const std::function<void()>& f) {
    const size_t before = handler.CallCount();
    f();
    EXPECT_EQ(handler.CallCount(), before) << "the plug-in called the host back from inside its " << call;
    Hear();
  }

  // Ardour 7's copies of the values, normalized and in single precision, by
  // id: the shadow copy it hands the plug-in and saves as <Port>, the ids it
  // still has to give the controller, and its control objects, which its
  // mixer scenes and automation use (<Controllable>). Output parameter
  // changes of a block only reach the shadow copy; performEdit moves the
  // control too (and a control moved while the plug-in is deactivated is sent
  // to it with the first block after activation); restartComponent
  // (kParamValuesChanged) re-reads every value and moves the controls of those
  // that differ from the shadow copy.
  struct Ardour {
    std::map<uint32_t, float> shadow, controls;
    std::set<uint32_t> toController, resend;
  } ardour;
  size_t heard = 0;  // handler calls taken in so far

  // Takes in what the plug-in told the handler since the last time.
  void Hear() {
    const auto calls = handler.Calls();
    for (; heard < calls.size(); ++heard) {
      const ComponentHandler::Call& c = calls[heard];
      if (c.method == "performEdit" && c.id < controlsCount) {
        ardour.shadow[c.id] = static_cast<float>(c.value);
        ardour.controls[c.id] = static_cast<float>(c.value);
        ardour.toController.insert(c.id);
        if (!active) ardour.resend.insert(c.id);
      } else if (c.method == "restartComponent" && (c.flags & abi::kParamValuesChanged) != 0) {
        for (uint32_t id = 0; id < controlsCount; ++id) {
          const auto v = static_cast<float>(Get(in, id));
          if (v == ardour.shadow[id]) continue;
          ardour.shadow[id] = v;
          ardour.controls[id] = v;
        }
      }
    }
  }
  // Ardour reading a value (its get_parameter, as its mixer strip, plug-in
  // window or Lua do): a value marked for the controller is handed to it
  // first, then the shadow copy is converted to a plain value.
  float Read(uint32_t id) {
    const float v = ardour.shadow[id];
    if (ardour.toController.erase(id) != 0)
      Locked("setParamNormalized", [&] { EXPECT_EQ(Set(in, id, v), abi::kResultOk); });
    const auto plain = static_cast<float>(in.controller->lpVtbl->normalizedParamToPlain(in.controller, id, v));
    Hear();
    return plain;
  }
  // Choosing a factory program from Ardour's preset list, which Ardour does
  // under its process lock.
  void Choose(int index) {
    Queue(programID, ProgramValue(index));
    Locked("setParamNormalized", [&] { EXPECT_EQ(Set(in, programID, ProgramValue(index)), abi::kResultOk); });
  }

  double Normalize(uint32_t id, double plain) {
    return in.controller->lpVtbl->plainParamToNormalized(in.controller, id, plain);
  }

  // The user moves a generic control to a plain value.
  void Edit(uint32_t id, double plain) {
    const double v = static_cast<float>(Normalize(id, plain));
    Queue(id, v);
    EXPECT_EQ(Set(in, id, v), abi::kResultOk);
  }
  // What both routes of a program choice carry: index / (count - 1) in single
  // precision.
  static double ProgramValue(int index) { return static_cast<float>(index / 4.0); }
  // A point at offset 0 of the next block.
  void Queue(uint32_t id, double v) { queued.push_back({id, v}); }

  // Reopening a session whose plug-in saved `state`.
  void Restore(const std::vector<uint8_t>& state) {
    Locked("setParamNormalized", [&] {
      EXPECT_EQ(Set(in, programID, static_cast<float>(StateValue(state, programID))), abi::kResultOk);
    });
    HostStream a(state), b(state), c(state);
    Locked("setState", [&] { EXPECT_EQ(in.component->lpVtbl->setState(in.component, a.get()), abi::kResultOk); });
    Locked("setComponentState", [&] {
      EXPECT_EQ(in.controller->lpVtbl->setComponentState(in.controller, b.get()), abi::kResultOk);
    });
    Locked("setState", [&] { EXPECT_EQ(in.controller->lpVtbl->setState(in.controller, c.get()), abi::kResultOk); });
    for (uint32_t id = 0; id < controlsCount; ++id) {
      const double v = Get(in, id);
      Locked("setParamNormalized", [&] { EXPECT_EQ(Set(in, id, static_cast<float>(v)), abi::kResultOk); });
      Queue(id, v);
      ardour.shadow[id] = static_cast<float>(v);
      ardour.controls[id] = static_cast<float>(v);
    }
  }

  // One host block of silence (or of `sig` from frame `from`) on an audio
  // thread of its own, with the queued changes at offset 0; answers the
  // block's output parameter changes as (id, offset, value).
  struct Point {
    uint32_t id;
    int32_t offset;
    double value;
    bool operator==(const Point&) const = default;
  };
  std::vector<Point> RunBlock(const Stereo* sig = nullptr, size_t from = 0, int32_t n = blockSize) {
    block.changes.Clear();
    std::map<uint32_t, std::vector<std::pair<int32_t, double>>> queues;
    for (const auto& [id, v] : queued) queues[id].push_back({0, v});
    for (auto& [id, points] : queues) block.changes.Add(id, points);
    queued.clear();
    for (int c = 0; c < 2; ++c) {
      const std::vector<float>* src = sig ? (c == 0 ? &sig->left : &sig->right) : nullptr;
      for (int32_t i = 0; i < n; ++i) block.In(0, c)[i] = src ? (*src)[from + static_cast<size_t>(i)] : 0.0f;
    }
    abi::tresult r = abi::kResultFalse;
    std::thread audio([&] { r = in.processor->lpVtbl->process(in.processor, block.Data(n)); });
    audio.join();
    EXPECT_EQ(r, abi::kResultOk);
    std::vector<Point> out;
    for (const auto& q : block.outChanges.queues) {
      for (const auto& [offset, value] : q->points) out.push_back({q->id, offset, value});
      if (!q->points.empty() && q->id < controlsCount) {
        ardour.shadow[q->id] = static_cast<float>(q->points.back().second);
        ardour.toController.insert(q->id);
      }
    }
    std::sort(out.begin(), out.end(), [](const Point& a, const Point& b) { return a.id < b.id; });
    return out;
  }

  // The whole signal, block by block; interleaved left, right.
  std::vector<float> Play(const Stereo& sig) {
    std::vector<float> out;
    for (size_t pos = 0; pos < sig.left.size(); pos += blockSize) {
      const auto n = static_cast<int32_t>(std::min<size_t>(blockSize, sig.left.size() - pos));
      RunBlock(&sig, pos, n);
      for (int32_t i = 0; i < n; ++i) {
        out.push_back(block.Out(0, 0)[i]);
        out.push_back(block.Out(0, 1)[i]);
      }
    }
    return out;
  }

  // The value a state carries for a parameter.
  static double StateValue(const std::vector<uint8_t>& state, uint32_t id) {
    int32_t n = 0;
    std::memcpy(&n, state.data() + 10, 4);
    for (int32_t i = 0; i < n; ++i) {
      uint32_t pid = 0;
      double v = 0;
      std::memcpy(&pid, state.data() + 14 + 12 * i, 4);
      std::memcpy(&v, state.data() + 18 + 12 * i, 8);
      if (pid == id) return v;
    }
    ADD_FAILURE() << "no value for parameter " << id;
    return 0;
  }

  ComponentHandler handler;  // outlives the instance that holds it
  BassInstance in;
  tarvik::testhost::Block block{{2}, {2}, blockSize};
  std::vector<std::pair<uint32_t, double>> queued;  // for the next block
};

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// Sessions saved with the startup cut in force (Lowcut never touched), with
// Lowcut written (its minimum is then a 4 Hz cut) and with another program
// (its minimum is then no cut): reopened, each sounds exactly as it did and
// saves the same state again.
TEST(Daw, ReopenedSessionSoundsLikeTheSavedOne) {
  struct Session {
    const char* name;
    int program;  // chosen first, -1 for none
    std::vector<std::pair<uint32_t, double>> edits;
  } sessions[] = {
      {"untouched Lowcut", -1, {{frequencyID, 120}}},
      {"Lowcut and Algorithm Type set", -1,
       {{lowcutID, 30}, {lowcutID, 4}, {algorithmID, 1}, {algorithmID, 0}, {frequencyID, 120}}},
      {"another program", 3, {{frequencyID, 120}}},
  };
  const Stereo sig = testsignal::Generate(48000, 24000);
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    std::vector<float> played;
    std::vector<uint8_t> state;
    {
      Daw saved;
      if (s.program >= 0) {
        saved.Queue(programID, Daw::ProgramValue(s.program));
        ASSERT_EQ(Set(saved.in, programID, Daw::ProgramValue(s.program)), abi::kResultOk);
      }
      for (const auto& [id, plain] : s.edits) saved.Edit(id, plain);
      played = saved.Play(sig);
      state = GetState(saved.in);
    }
    Daw reopened;
    reopened.Restore(state);
    const std::vector<float> replayed = reopened.Play(sig);
    EXPECT_TRUE(SameBits(played, replayed)) << "max difference " << maxDifference(played, replayed);
    EXPECT_EQ(GetState(reopened.in), state);
  }
}

// "Big Drune" chosen in a session at 120 Hz, 12 dB/Oct, by the two routes in
// every order the host may deliver them: the program applies exactly once,
// and the host hears of every value it changed: as output parameter changes of
// the block that applied it, if a block did, and once more through
// performEdit, one for each value, at its next call for a value; never
// through the handler from the audio thread.
TEST(Daw, ChoosingAFactoryProgram) {
  enum Step { queue, controller, block, load, stop, start };
  struct Order {
    const char* name;
    std::vector<Step> steps;
    bool applied;    // false: the state load superseded the choice
    bool inProcess;  // applied by a block, not by the controller
  } orders[] = {
      {"the controller alone", {controller, block}, true, true},
      {"controller, then the block with the point", {controller, queue, block}, true, true},
      {"point, then controller, then the block", {queue, controller, block}, true, true},
      {"the controller call after the block", {queue, block, controller, block}, true, true},
      {"the same value twice", {queue, controller, queue, controller, block, block}, true, true},
      {"both routes, a state load, then the block", {controller, queue, load, block}, true, true},
      {"the controller, then a state load", {controller, load, block}, false, false},
      {"not processing", {stop, controller, start, queue, block}, true, false},
  };
  const int big = 1;
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    Daw daw;
    daw.Edit(frequencyID, 120);
    daw.RunBlock();
    const std::vector<uint8_t> before = GetState(daw.in);
    std::vector<double> was;
    for (uint32_t id = 0; id <= programID; ++id) was.push_back(Get(daw.in, id));
    daw.handler.ClearCalls();

    std::vector<std::vector<Daw::Point>> reported;
    for (Step step : o.steps) {
      switch (step) {
        case queue: daw.Queue(programID, Daw::ProgramValue(big)); break;
        case controller: EXPECT_EQ(Set(daw.in, programID, Daw::ProgramValue(big)), abi::kResultOk); break;
        case block: reported.push_back(daw.RunBlock()); break;
        case load: EXPECT_EQ(SetState(daw.in, before), abi::kResultOk); break;
        case stop: daw.Stop(); break;
        case start: daw.Start(); break;
      }
    }
    reported.push_back(daw.RunBlock());

    // The program's values, or the session's untouched.
    std::vector<Daw::Point> expected;
    for (uint32_t id = 0; id <= programID; ++id) {
      const double now = Get(daw.in, id);
      if (now != was[id]) expected.push_back({id, 0, now});
    }
    if (o.applied) {
      EXPECT_EQ(Get(daw.in, programID), 0.25);
      EXPECT_EQ(Get(daw.in, frequencyID), daw.Normalize(frequencyID, 80));
      EXPECT_EQ(Get(daw.in, filterTypeID), 0);
      std::vector<uint32_t> ids;
      for (const Daw::Point& p : expected) ids.push_back(p.id);
      EXPECT_EQ(ids, (std::vector<uint32_t>{frequencyID, filterTypeID, programID}));
    } else {
      EXPECT_TRUE(expected.empty());
      EXPECT_EQ(GetState(daw.in), before);
    }

    // Told once: by the one block that applied it, or by the controller.
    std::vector<std::vector<Daw::Point>> told;
    for (const auto& r : reported) {
      if (!r.empty()) told.push_back(r);
    }
    std::vector<uint32_t> edited;
    for (const ComponentHandler::Call& c : daw.handler.Calls()) {
      EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.method;
      EXPECT_EQ(c.method, "performEdit");
      edited.push_back(c.id);
    }
    if (o.applied) {
      EXPECT_EQ(edited, (std::vector<uint32_t>{frequencyID, filterTypeID}));
    } else {
      EXPECT_TRUE(edited.empty());
    }
    if (o.applied && o.inProcess) {
      EXPECT_EQ(told, std::vector<std::vector<Daw::Point>>{expected});
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
}

// Ardour 7's own sequences around a factory program, in every state the
// plug-in can be in when it is chosen: nothing reaches the host from inside
// the host's own calls, and once Ardour has read the values (as its mixer
// strip and plug-in windows do) its shadow copy, its controls and the plug-in
// all hold the program's values, each told once. Ardour's bypass is the
// deactivated case.
TEST(Daw, ArdourHearsOfAProgramChosenInAnyState) {
  enum Step { choose, block, stop, start, restore, readAll };
  struct State {
    const char* name;
    bool started;
    std::vector<Step> steps;
  } states[] = {
      {"processing", true, {block, choose, block, readAll}},
      {"deactivated after processing", true, {block, stop, choose, readAll, start, block, readAll}},
      {"deactivated, then activated before a read", true, {block, stop, choose, start, block, readAll}},
      {"before the first activation", false, {choose, readAll, start, block, readAll}},
      {"while a session is restored", false, {restore, readAll, start, block, readAll}},
  };
  const int classic = 3;
  std::vector<uint8_t> saved;
  {
    Daw d;
    d.Choose(classic);
    d.RunBlock();
    saved = GetState(d.in);
  }
  for (const State& st : states) {
    SCOPED_TRACE(st.name);
    Daw daw(st.started);
    daw.Edit(frequencyID, 120);
    for (Step step : st.steps) {
      switch (step) {
        case choose: daw.Choose(classic); break;
        case block: daw.RunBlock(); break;
        case stop: daw.Stop(); break;
        case start: daw.Start(); break;
        case restore: daw.Restore(saved); break;
        case readAll:
          for (uint32_t id = 0; id < controlsCount; ++id) daw.Read(id);
          break;
      }
    }
    EXPECT_EQ(Get(daw.in, programID), Daw::ProgramValue(classic));
    EXPECT_EQ(daw.Read(frequencyID), 85.0f);
    EXPECT_EQ(daw.Read(filterTypeID), 1);
    for (uint32_t id = 0; id < controlsCount; ++id) {
      const auto plugin = static_cast<float>(Get(daw.in, id));
      EXPECT_EQ(daw.ardour.shadow[id], plugin) << "parameter " << id << " in Ardour's shadow copy";
      EXPECT_EQ(daw.ardour.controls[id], plugin) << "parameter " << id << " in Ardour's controls";
    }
    std::map<uint32_t, int> edits;
    for (const ComponentHandler::Call& c : daw.handler.Calls()) {
      EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.method;
      EXPECT_EQ(c.method, "performEdit");
      ++edits[c.id];
    }
    for (const auto& [id, n] : edits) EXPECT_EQ(n, 1) << "performEdit of parameter " << id;
  }
}

// The host writes the values it was told of back through the controller, in
// single precision. A program that moved Lowcut to its minimum in a slot
// never given a Lowcut (no cut there) keeps it so: the value written back is
// the one the program set, not a Lowcut write of the user's.
TEST(Daw, ProgramValuesWrittenBack) {
  auto chooseBigDrune = [](bool writeBack) {
    Daw daw;
    daw.Edit(lowcutID, 30);
    daw.RunBlock();
    daw.Queue(programID, Daw::ProgramValue(1));
    EXPECT_EQ(Set(daw.in, programID, Daw::ProgramValue(1)), abi::kResultOk);
    const std::vector<Daw::Point> told = daw.RunBlock();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const Daw::Point& p) { return p.id == lowcutID; }));
    if (writeBack) {
      for (const Daw::Point& p : told) EXPECT_EQ(Set(daw.in, p.id, static_cast<float>(p.value)), abi::kResultOk);
    }
    daw.RunBlock();
    return CustomBlock(GetState(daw.in))[4];
  };
  const uint8_t quiet = chooseBigDrune(false);
  EXPECT_EQ(quiet, 63 & ~(32 | 1));  // the startup cut over, slot 0 given a Lowcut
  EXPECT_EQ(chooseBigDrune(true), quiet);
}

}  // namespace
}  // namespace basstest
