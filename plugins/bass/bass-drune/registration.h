// The registration of the Bass Drune product: the vendor record and the one
// plug-in class. Every module format's start-up unit runs it once when its
// library is loaded, before any of its exports answers:
//
//   const bool registered = bassdrune::RegisterProduct();
#pragma once

#include <memory>
#include <string>

#include "internal/orvpanel/fonts.h"
#include "internal/product/product.h"
#include "plugins/bass/bass-drune/plugin.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace bassdrune {

// Answers whether the product was registered.
inline bool RegisterProduct() {
  // The panel's compiled-in font files must be the ones the manifest lists; a
  // build that picked up stale data must not run. The failure is reported and
  // the module withholds its classes rather than stopping the host.
  if (const base::Error& err = orvpanel::StartupError()) tarvik::plugin::MarkRegistrationFailed(err);
  return product::MustRegister(product::Product{
      std::string(pluginName),
      {std::string(vendorName), std::string(vendorURL), ""},
      {std::make_shared<bassDrunePlugin>()},
  });
}

}  // namespace bassdrune
