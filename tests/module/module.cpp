// Start-up unit of the test bundle: registers the test plug-ins when the
// module is loaded.

#include "internal/product/product.h"
#include "tests/module/probe.h"

namespace {

const bool registered = product::MustRegister(product::Product{
    "Tarvik Test",
    {"Tarvik Test Works", "https://tarvik-test.example", ""},
    {testmodule::NewProbePlugin(), testmodule::NewPlainPlugin(), testmodule::NewBadProgramsPlugin()},
});

}  // namespace
