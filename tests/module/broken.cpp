// Start-up unit of a bundle whose registration fails (two classes with one
// identifier): loading it must leave the host running and without a factory.

#include "internal/product/product.h"
#include "tests/module/probe.h"

namespace {

const bool registered = product::MustRegister(product::Product{
    "Tarvik Broken",
    {"Tarvik Test Works", "https://tarvik-test.example", ""},
    {testmodule::NewProbePlugin(), testmodule::NewProbePlugin()},
});

}  // namespace
