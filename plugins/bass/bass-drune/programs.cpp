#include "plugins/bass/bass-drune/programs.h"

#include "plugins/bass/bass-drune/processor.h"

namespace bassdrune {

tarvik::plugin::FactoryProgramList processor::FactoryPrograms() {
  tarvik::plugin::FactoryProgramList list;
  list.ID = 0;
  list.Name = std::string(programListName);
  list.ParameterID = programID;
  for (const factoryProgram& p : factoryPrograms) list.Names.emplace_back(p.name);
  list.DefaultIndex = 0;
  return list;
}

void processor::ApplyFactoryProgram(int32_t index) {
  if (index < 0 || index >= programCount || index == slot()) return;
  // A program change ends the startup cut: from now on Lowcut at its minimum
  // means no cut in every slot that was never given a Lowcut.
  cutoffStates_.fetch_and(~startupCutoff);
  const double lowcut = controls_[lowcutID]->GetNormalized();
  bank_.Select(index);
  selected_.store(index);
  // The host hears of a Lowcut the program changed and may write it back.
  if (controls_[lowcutID]->GetNormalized() != lowcut) rememberLowcut();
  // A program with another algorithm type counts as a change of type.
  observeAlgorithm(controls_[algorithmID]->GetNormalized());
}

}  // namespace bassdrune
