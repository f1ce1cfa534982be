// The five factory programs: their names and the Frequency and FilterType
// each slot starts with (every other parameter starts at its default).
#pragma once

#include <array>
#include <string_view>

namespace bassdrune {

struct factoryProgram {
  std::string_view name;
  double frequency;  // Hz
  double filterType;  // choice value
};

inline constexpr std::string_view programListName = "Bass Drune Programs";

inline constexpr std::array<factoryProgram, 5> factoryPrograms = {{
    {"Bass Drune Empty", 80, 1},
    {"Big Drune", 80, 0},
    {"Little Drune", 85, 0},
    {"Classic", 85, 1},
    {"Kl\u00f6ppelwind", 75, 0},
}};

}  // namespace bassdrune
