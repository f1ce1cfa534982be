// A plug-in module's registration record: the vendor and the classes the
// factory offers. A module registers its product once, from its start-up
// unit, before any export answers:
//
//   const bool registered = product::MustRegister(product::Product{...});
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace product {

struct Product {
  std::string Name;
  tarvik::plugin::FactoryInfo Factory;
  std::vector<std::shared_ptr<tarvik::plugin::Plugin>> Classes;
};

// Publishes the product's vendor record (unless it is all empty) and classes.
// A product without classes registers nothing. Errors are "<Name>: <cause>".
base::Error Register(const Product& p);

// Register, for start-up code. A failure must not take the host down with it:
// it is written to standard error ("tarvik: ...") and the module then refuses
// to hand out its factory, so the host sees an unusable module. Answers
// whether registration succeeded.
bool MustRegister(const Product& p);

}  // namespace product
