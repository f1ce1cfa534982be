// Arbitrary bytes as component and controller state, through host streams of
// every kind (seekable, unable to tell, short reads).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/bridge/fuzz_support.h"

using tarvik::testhost::HostStream;
using tarvik::testhost::Instance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto probeCID = fuzzsupport::classID(testmodule::probeID);
  static const auto plainCID = fuzzsupport::classID(testmodule::plainID);
  static Instance* probe = new Instance(fuzzsupport::factory(), probeCID.data());
  static Instance* plain = new Instance(fuzzsupport::factory(), plainCID.data());
  if (size == 0) return 0;

  const uint8_t mode = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  HostStream::Options options;
  options.seekable = (mode & 1) == 0;
  options.tellFails = (mode & 2) != 0;
  if (mode & 4) options.maxReadPerCall = 1 + (mode >> 4);

  for (Instance* in : {probe, plain}) {
    HostStream a(bytes, options), b(bytes, options), c(bytes, options);
    in->component->lpVtbl->setState(in->component, a.get());
    in->controller->lpVtbl->setComponentState(in->controller, b.get());
    in->controller->lpVtbl->setState(in->controller, c.get());
    // Whatever was accepted must still save.
    HostStream out;
    in->component->lpVtbl->getState(in->component, out.get());
  }
  return 0;
}
