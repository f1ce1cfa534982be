#include "internal/product/product.h"

#include <gtest/gtest.h>

namespace product {
namespace {

class idPlugin : public tarvik::plugin::Plugin {
 public:
  explicit idPlugin(std::string id) : id(std::move(id)) {}
  tarvik::plugin::Info GetInfo() override {
    tarvik::plugin::Info info;
    info.ID = id;
    return info;
  }
  std::shared_ptr<tarvik::plugin::Processor> CreateProcessor() override { return nullptr; }

 private:
  std::string id;
};

// One test: the vendor record and the registration flag are process-wide.
TEST(ProductTest, RegistrationRules) {
  // No classes: nothing happens, the defaults stay.
  EXPECT_FALSE(Register(Product{"Empty", {"Somebody", "https://x.example", "a@x.example"}, {}}));
  EXPECT_EQ(tarvik::plugin::CurrentFactoryInfo(), tarvik::plugin::DefaultFactoryInfo());

  // A vendor record replaces all three fields, an empty e-mail included.
  EXPECT_FALSE(Register(Product{"Good", {"Orvane Test", "https://orvane.example", ""}, {std::make_shared<idPlugin>("p.one")}}));
  EXPECT_EQ(tarvik::plugin::CurrentFactoryInfo(), (tarvik::plugin::FactoryInfo{"Orvane Test", "https://orvane.example", ""}));
  EXPECT_FALSE(tarvik::plugin::RegistrationFailed());

  base::Error err = Register(Product{"Twice", {}, {std::make_shared<idPlugin>("p"), std::make_shared<idPlugin>("p")}});
  EXPECT_EQ(err.Text(), "Twice: register class 1: duplicate class ID for \"p\"");

  // MustRegister reports the failure instead of stopping the process.
  EXPECT_TRUE(MustRegister(Product{"Fine", {}, {std::make_shared<idPlugin>("p.two")}}));
  EXPECT_FALSE(MustRegister(Product{"Bad", {}, {nullptr}}));
  EXPECT_TRUE(tarvik::plugin::RegistrationFailed());
}

}  // namespace
}  // namespace product
