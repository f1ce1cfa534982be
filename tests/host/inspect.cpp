// tarvik-inspect BUNDLE...: loads each bundle as a host does and prints what
// the host sees: the factory, every class with its buses, parameters (with
// their texts at a few values), programs, latency and editor.

#include <cstdio>
#include <string>

#include "tests/host/host.h"

namespace {

using namespace tarvik::testhost;

// Walks each bundle named on the command line from the outside in: main hands a path to inspect,
// which loads the module, takes its factory and makes one instance of each class it can describe.
// The instance is initialized first, then its component and controller go to the print helpers,
// and terminate closes the round. The helpers only ask and print. What cannot be loaded, created
// or initialized is reported in the output and turns the exit status to 1.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The count is printed as the component gives it, before any bus is asked for. A bus whose info is
// refused is left out but keeps its index, so the list can be shorter than the count.
void printBuses(abi::IComponent* c, abi::MediaType type, abi::BusDirection dir, const char* label) {
  const int32_t n = c->lpVtbl->getBusCount(c, type, dir);
  std::printf("    %s: %d\n", label, n);
  for (int32_t i = 0; i < n; ++i) {
    abi::BusInfo b{};
    if (c->lpVtbl->getBusInfo(c, type, dir, i, &b) != abi::kResultOk) continue;
    std::printf("      [%d] %s, %d channel%s, %s%s\n", i, quoted(FromUTF16(b.name)).c_str(), b.channelCount,
                b.channelCount == 1 ? "" : "s", b.busType == abi::kMain ? "main" : "aux",
                (b.flags & abi::kDefaultActive) ? ", active by default" : "");
  }
}

void printParameters(abi::IEditController* e) {
  const int32_t n = e->lpVtbl->getParameterCount(e);
  std::printf("    parameters: %d\n", n);
  for (int32_t i = 0; i < n; ++i) {
    abi::ParameterInfo p{};
    if (e->lpVtbl->getParameterInfo(e, i, &p) != abi::kResultOk) continue;
    std::printf("      [%d] id %u %s (short %s, unit %s), steps %d, default %.4g, flags 0x%X\n", i, p.id,
                quoted(FromUTF16(p.title)).c_str(), quoted(FromUTF16(p.shortTitle)).c_str(),
                quoted(FromUTF16(p.units)).c_str(), p.stepCount, p.defaultNormalizedValue, p.flags);
    std::string texts;
    // Values here are normalized, so these five points cover the whole range from 0 to 1 whatever
    // the parameter's plain units are.
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      char16_t s[128] = {};
      // The parameter is addressed by its id, not by its position i. The buffer is zeroed for each
      // value, so a call that writes nothing prints as empty quotes.
      e->lpVtbl->getParamStringByValue(e, p.id, v, s);
      char head[32];
      // An empty texts marks the first value, so the heads read "0: " and then ", 0.25: ".
      std::snprintf(head, sizeof head, "%s%.4g: ", texts.empty() ? "" : ", ", v);
      texts += head + quoted(FromUTF16(s));
    }
    std::printf("          %s\n", texts.c_str());
  }
}

void printPrograms(abi::IComponent* c) {
  auto* u = static_cast<abi::IUnitInfo*>(Query(c, abi::IUnitInfo_iid));
  if (u == nullptr) {
    std::printf("    programs: none\n");
    return;
  }
  abi::ProgramListInfo list{};
  // Only the list at index 0 is shown. The names are then asked for by the id the list reports,
  // which need not equal that index.
  if (u->lpVtbl->getProgramListInfo(u, 0, &list) == abi::kResultOk) {
    std::printf("    programs: list %d %s, %d programs\n", list.id, quoted(FromUTF16(list.name)).c_str(),
                list.programCount);
    for (int32_t i = 0; i < list.programCount; ++i) {
      char16_t name[128] = {};
      u->lpVtbl->getProgramName(u, list.id, i, name);
      std::printf("      [%d] %s\n", i, quoted(FromUTF16(name)).c_str());
    }
  }
  // Sits outside the if so that the interface is given back even when the list was refused.
  Release(u);
}

// Creates a view just to question it: it is never attached to a window, and it is released here,
// before inspect terminates the component.
void printEditor(abi::IEditController* e) {
  abi::IPlugView* v = e->lpVtbl->createView(e, abi::kEditor);
  if (v == nullptr) {
    std::printf("    editor: none\n");
    return;
  }
  abi::ViewRect r{};
  v->lpVtbl->getSize(v, &r);
  const bool x11 = v->lpVtbl->isPlatformTypeSupported(v, abi::kPlatformTypeX11EmbedWindowID) == abi::kResultTrue;
  std::printf("    editor: %d x %d%s%s\n", r.right - r.left, r.bottom - r.top, x11 ? ", X11 embedding" : "",
              v->lpVtbl->canResize(v) == abi::kResultTrue ? ", resizable" : "");
  Release(v);
}

// Answers 0 or 1 for main to combine. The module is declared before the instances, so it is
// destroyed after them, on the early returns too.
int inspect(const std::string& bundle) {
  Module m(bundle);
  std::printf("module %s\n", ModulePath(bundle).c_str());
  if (!m.Ok()) {
    std::printf("  cannot load: %s\n", m.Error().c_str());
    return 1;
  }
  abi::IPluginFactory* f = m.Factory();
  if (f == nullptr) {
    std::printf("  no factory\n");
    return 1;
  }
  abi::PFactoryInfo fi{};
  f->lpVtbl->getFactoryInfo(f, &fi);
  std::printf("  vendor %s, url %s, e-mail %s, flags 0x%X\n", quoted(FromChar8(fi.vendor, 64)).c_str(),
              quoted(FromChar8(fi.url, 256)).c_str(), quoted(FromChar8(fi.email, 128)).c_str(), fi.flags);
  const int32_t classes = f->lpVtbl->countClasses(f);
  std::printf("  classes: %d\n", classes);
  int status = 0;
  for (int32_t i = 0; i < classes; ++i) {
    abi::PClassInfo ci{};
    // A class without info is passed over and leaves the status alone, unlike one that cannot be
    // created or initialized.
    if (f->lpVtbl->getClassInfo(f, i, &ci) != abi::kResultOk) continue;
    std::printf("  [%d] %s, %s, class id %s, cardinality %d\n", i, quoted(FromChar8(ci.name, 64)).c_str(),
                quoted(FromChar8(ci.category, 32)).c_str(), HexID(ci.cid).c_str(), ci.cardinality);
    // Lives for one turn of the loop, so each continue below also destroys it before the next
    // class is tried.
    Instance in(f, ci.cid);
    if (!in.Ok()) {
      std::printf("    cannot create an instance\n");
      status = 1;
      continue;
    }
    // Must come before the queries below. When it fails, terminate is not called.
    if (in.component->lpVtbl->initialize(in.component, nullptr) != abi::kResultOk) {
      std::printf("    initialize failed\n");
      status = 1;
      continue;
    }
    printBuses(in.component, abi::kAudio, abi::kInput, "audio inputs");
    printBuses(in.component, abi::kAudio, abi::kOutput, "audio outputs");
    printBuses(in.component, abi::kEvent, abi::kInput, "event inputs");
    printBuses(in.component, abi::kEvent, abi::kOutput, "event outputs");
    printParameters(in.controller);
    printPrograms(in.component);
    std::printf("    latency %u, tail %u samples\n", in.processor->lpVtbl->getLatencySamples(in.processor),
                in.processor->lpVtbl->getTailSamples(in.processor));
    printEditor(in.controller);
    in.component->lpVtbl->terminate(in.component);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarvik-inspect BUNDLE...\n");
    return 2;
  }
  int status = 0;
  // A bundle that fails does not stop the rest: results of 0, 1 and 0 combine to 1. Status 2 is
  // kept for a call without bundles.
  for (int i = 1; i < argc; ++i) status |= inspect(argv[i]);
  return status;
}
