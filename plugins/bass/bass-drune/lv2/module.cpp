// Start-up unit of the "Bass Drune" LV2 module: registers the vendor and the
// one plug-in class when the library is loaded, before any export answers.

#include "plugins/bass/bass-drune/registration.h"

namespace {

const bool registered = bassdrune::RegisterProduct();

}  // namespace
