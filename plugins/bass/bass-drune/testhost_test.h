// What the framework adds around a processor at instance creation, for the
// unit tests: the "Program" parameter built from the factory program list and
// the program switch that moves it.
#pragma once

#include <vector>

#include "plugins/bass/bass-drune/processor.h"

namespace bassdrune::testhost {

inline tarvik::param::ParameterPtr addProgramParameter(processor& p) {
  const tarvik::plugin::FactoryProgramList list = p.FactoryPrograms();
  std::vector<tarvik::param::ChoiceOption> options;
  for (size_t i = 0; i < list.Names.size(); ++i) options.push_back({static_cast<double>(i), list.Names[i], {}});
  auto program = tarvik::param::Choice(list.ParameterID, "Program", options)
                     .Default(list.DefaultIndex)
                     .AddFlags(tarvik::param::IsProgramChange)
                     .Build();
  EXPECT_FALSE(p.GetParameters()->Add(program));
  return program;
}

// Selecting a program: the processor is asked only for another program, and
// the program parameter moves afterwards.
inline void selectProgram(processor& p, tarvik::param::Parameter& program, int index) {
  if (static_cast<int>(program.GetPlain()) == index) return;
  p.ApplyFactoryProgram(index);
  program.SetPlain(index);
}

}  // namespace bassdrune::testhost
