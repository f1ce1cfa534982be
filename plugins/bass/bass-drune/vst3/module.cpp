// Start-up unit of the "Bass Drune" module: registers the vendor and the one
// plug-in class when the library is loaded, before any export answers.

#include <memory>
#include <string>

#include "internal/product/product.h"
#include "plugins/bass/bass-drune/plugin.h"

namespace {

const bool registered = product::MustRegister(product::Product{
    std::string(bassdrune::pluginName),
    {std::string(bassdrune::vendorName), std::string(bassdrune::vendorURL), ""},
    {std::make_shared<bassdrune::bassDrunePlugin>()},
});

}  // namespace
