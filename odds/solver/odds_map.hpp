// The odds over a grid of goals and stop-losses at one base unit and balance: each cell what
// solve_odds() gives for its setting, the stop-losses solved side by side on the machine's
// cores, each one's goals sharing a climb (solve_goals()).
#pragma once

#include "odds/solver/cancel_check.hpp"
#include "odds/solver/settings.hpp"
#include "odds/solver/solver.hpp"

#include <optional>
#include <vector>

namespace varnel::odds {

// [goal][stop-loss]: the cell's summary, nothing where the setting is refused. The goal
// and the stop-loss of `settings` are not read. `threads` at most solve at once (0: one
// for each core). `cancel_check` is called on the calling thread once the threads have
// started and then every few milliseconds; what it throws ends the solve, once the other
// threads have stopped.
std::vector<std::vector<std::optional<OddsSummary>>> solve_map(
    const OddsSettings& settings, const std::vector<double>& goals,
    const std::vector<double>& max_losses, unsigned threads = 0,
    const CancelCheck& cancel_check = {});

}  // namespace varnel::odds
