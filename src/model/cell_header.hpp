#pragma once
// Everything the header reader takes from a density file's header. One
// instance lives for the whole run; each header read overwrites it whole.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "system/text.hpp"

namespace vox {

// Layout of a density file's header.
enum class HeaderLayout : int {
  OLD = 0,  // no species-name line, counts on line 6, species from POTCAR
  NEW = 1,  // species names on line 6, counts on line 7
};

// What the number of grid blocks means.
enum class CalculationType {
  NonSpinPolarized,  // 1 block
  SpinPolarized,     // 2 blocks
  NonCollinear,      // 4 blocks
  Unnamed,           // any other count, read like 4
};

inline CalculationType calculation_type(std::int32_t nblock) {
  switch (nblock) {
    case 1:
      return CalculationType::NonSpinPolarized;
    case 2:
      return CalculationType::SpinPolarized;
    case 4:
      return CalculationType::NonCollinear;
    default:
      return CalculationType::Unnamed;
  }
}

struct CellHeader {
  // Title: the first 40 columns of line 1, as a text of 80.
  std::string SNAME = std::string(kText80, ' ');
  double SCALE = 0.0;                        // scale as read, sign included
  double A[3][3] = {};                       // A[i][j]: component j of lattice vector i, unscaled
  std::int32_t NGRID[3] = {};                // grid dimensions
  std::int32_t NSPEC = 0;                    // number of species
  std::vector<std::string> SPECS;            // species names, texts of 80 (at least NSPEC)
  std::vector<std::int32_t> NSATOMS;         // atoms per species (NSPEC entries)
  std::int32_t NATOMS = 0;                   // sum of NSATOMS
  std::vector<std::array<double, 3>> COORD;  // NATOMS coordinate triples as read
  HeaderLayout VERSION = HeaderLayout::NEW;
  std::int32_t NBLOCK = 0;  // grid-block count
};

}  // namespace vox
