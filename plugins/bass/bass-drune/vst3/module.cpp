// Start-up unit of the "Bass Drune" module: registers the vendor and the one
// plug-in class when the library is loaded, before any export answers.

#include <memory>
#include <string>

#include "internal/orvpanel/fonts.h"
#include "internal/product/product.h"
#include "plugins/bass/bass-drune/plugin.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace {

// The panel's compiled-in font files must be the ones the manifest lists; a
// build that picked up stale data must not run. The failure is reported and
// the module withholds its factory rather than stopping the host.
const bool fontsVerified = [] {
  const base::Error& err = orvpanel::StartupError();
  if (err) tarvik::plugin::MarkRegistrationFailed(err);
  return !err;
}();

const bool registered = product::MustRegister(product::Product{
    std::string(bassdrune::pluginName),
    {std::string(bassdrune::vendorName), std::string(bassdrune::vendorURL), ""},
    {std::make_shared<bassdrune::bassDrunePlugin>()},
});

}  // namespace
