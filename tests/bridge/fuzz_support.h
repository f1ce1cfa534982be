// Shared set-up of the fuzz targets: the test plug-ins registered in-process
// and reached through the bridge's own factory, exactly as through the exports.
#pragma once

#include <array>
#include <cstdint>

#include "internal/product/product.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tests/host/host.h"
#include "tests/module/probe.h"

namespace fuzzsupport {

namespace abi = tarvik::vst3::abi;

inline abi::IPluginFactory* factory() {
  static abi::IPluginFactory* f = [] {
    product::MustRegister(product::Product{
        "Tarvik Fuzz", {}, {testmodule::NewProbePlugin(), testmodule::NewPlainPlugin()}});
    return tarvik::cbridge::tarvikGetPluginFactory();
  }();
  return f;
}

inline std::array<uint8_t, 16> classID(const char* id) {
  tarvik::plugin::Info info;
  info.ID = id;
  return tarvik::plugin::UID(info);
}

}  // namespace fuzzsupport
