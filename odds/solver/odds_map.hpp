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

// The lattice states that the solves running at once may hold between them, some 16 bytes
// each (640 MB): a map of settings near the solver's limit solves a few stop-losses at a
// time, not one for each core.
inline constexpr double concurrent_states = 4.0 * max_states;

// How many threads solve_map() solves on for `threads` (0: one for each core): no more than
// the stop-losses, nor than concurrent_states leaves room for, each solve taken as large as
// the map's largest (its highest goal above its largest stop-loss), at least one.
unsigned map_threads(unsigned threads, const OddsSettings& settings,
                     const std::vector<double>& goals, const std::vector<double>& max_losses);

// [goal][stop-loss]: the cell's summary, nothing where the setting is refused. The goal
// and the stop-loss of `settings` are not read. At most map_threads(threads, ...) solve at
// once. `cancel_check` is called on the calling thread once the threads have
// started and then every few milliseconds; what it throws ends the solve, once the other
// threads have stopped.
std::vector<std::vector<std::optional<OddsSummary>>> solve_map(
    const OddsSettings& settings, const std::vector<double>& goals,
    const std::vector<double>& max_losses, unsigned threads = 0,
    const CancelCheck& cancel_check = {});

}  // namespace varnel::odds
