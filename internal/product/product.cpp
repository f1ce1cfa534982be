/*
 * Passes a product's vendor record and classes to the plug-in registry. MustRegister also turns
 * exceptions into errors, because one escaping a static initializer would terminate the process.
 */
#include "internal/product/product.h"

#include "base/format.h"

namespace product {

base::Error Register(const Product& p) {
  if (p.Classes.empty()) return {};
  // Set before the classes, so the vendor record stays replaced even when their registration
  // fails.
  if (p.Factory != tarvik::plugin::FactoryInfo{}) tarvik::plugin::SetFactoryInfo(p.Factory);
  if (base::Error err = tarvik::plugin::RegisterClasses(p.Classes)) return base::Errorf("%s: %w", p.Name, err);
  return {};
}

bool MustRegister(const Product& p) {
  base::Error err;
  try {
    err = Register(p);
  } catch (const std::exception& e) {
    err = base::Errorf("%s: register: %s", p.Name, e.what());
  } catch (...) {
    err = base::Errorf("%s: register: unknown failure", p.Name);
  }
  if (err) {
    tarvik::plugin::MarkRegistrationFailed(err);
    return false;
  }
  return true;
}

}  // namespace product
