/*
 * Checks which lists RegisterClasses accepts and what can be found afterwards. The published list
 * is shared by the whole process, so each test first registers the plugins it relies on.
 */
#include "tarvik/pkg/plugin/classes.h"

#include <gtest/gtest.h>

namespace tarvik::plugin {
namespace {

class namedPlugin : public Plugin {
 public:
  explicit namedPlugin(std::string id, std::string name = "P") : id(std::move(id)), name(std::move(name)) {}
  Info GetInfo() override {
    Info info;
    info.ID = id;
    info.Name = name;
    return info;
  }
  std::shared_ptr<Processor> CreateProcessor() override { return nullptr; }

 private:
  std::string id, name;
};

std::shared_ptr<Plugin> plugin(std::string id, std::string name = "P") {
  return std::make_shared<namedPlugin>(std::move(id), std::move(name));
}

TEST(RegisterClassesTest, FailuresPublishNothing) {
  // Gives the failing cases a known list to leave untouched: the loop expects its two entries, One
  // and Two, after each refusal.
  ASSERT_FALSE(RegisterClasses({plugin("one", "One"), plugin("two", "Two")}));
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Plugin>> plugins;
    std::string text;
  };
  const Case cases[] = {
      {"empty", {}, "register classes: at least one plugin is required"},
      {"nil", {plugin("x"), nullptr}, "register class 1: plugin is nil"},
      {"no ID", {plugin("")}, "register class 0: plugin ID cannot be empty"},
      {"duplicate", {plugin("a"), plugin("b"), plugin("a")}, "register class 2: duplicate class ID for \"a\""},
  };
  for (const Case& c : cases) {
    base::Error err = RegisterClasses(c.plugins);
    EXPECT_EQ(err.Text(), c.text) << c.name;
    auto list = factoryClasses();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u) << c.name;
    EXPECT_EQ((*list)[1].name, "Two");
  }
  // The message carries the index prefix, yet the underlying error must still be recognisable
  // through the wrapping.
  EXPECT_TRUE(base::Is(RegisterClasses({plugin("")}), ErrEmptyPluginID));
}

TEST(RegisterClassesTest, FindsClassesByDerivedIdentifier) {
  auto a = plugin("find.a"), b = plugin("find.b");
  ASSERT_FALSE(RegisterClasses({a, b}));
  Info info;
  info.ID = "find.b";
  // Derives the identifier from an Info holding nothing but the ID, so the lookup also shows that
  // the plugin's name plays no part in it.
  auto cid = UID(info);
  EXPECT_EQ(findClass(cid.data()), b);
  info.ID = "find.c";
  cid = UID(info);
  EXPECT_EQ(findClass(cid.data()), nullptr);
  EXPECT_EQ(findClass(nullptr), nullptr);
}

}  // namespace
}  // namespace tarvik::plugin
