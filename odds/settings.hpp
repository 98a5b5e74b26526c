// The settings of one run as a player states them, before the run's own rounding.
#pragma once

#include <optional>

namespace varnel::odds {

struct OddsSettings {
  double base_unit = 0;        // stake per covered street at level 1, never rounded
  double initial_balance = 0;  // rounded to cents on entry, like the simulator does
  double goal = 0;             // profit above the initial balance, rounded on entry
  double stop_loss = 0;        // loss below the initial balance, rounded on entry
  std::optional<double> table_max;  // largest stake per street; none: no table limit
};

}  // namespace varnel::odds
