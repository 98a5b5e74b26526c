// The state of one live run: the call's arguments and the local values the run keeps from
// its set-up to its tear-down. Nothing of it outlives the call except what the host is handed.
#pragma once

#include "capi/calls.hpp"

#include <optional>

namespace varnel::live {

struct RunState {
  PyObject* module;

  // The arguments, borrowed from the references the call holds for its whole length.
  PyObject* casino;
  PyObject* table;
  PyObject* currency;
  PyObject* base_unit;
  PyObject* initial_balance;
  PyObject* goal;
  PyObject* max_loss;
  PyObject* to_addr;
  PyObject* version;
  PyObject* liveStats;

  capi::Ref number{};           // the open street
  capi::Ref streets{};          // the covered streets, ascending
  capi::Ref winning_numbers{};  // their numbers, ascending
  capi::Ref balance{};
  capi::Ref bet_amount{};  // the total stake of the latest betting phase
  capi::Ref counter{};     // the progression level, from 1
  capi::Ref spin{};        // 1 + the results read so far
  capi::Ref win_on_first{};
  bool just_start = true;
  capi::Ref spins{};         // x-values of the balance history (statistics window, host)
  capi::Ref balances{};      // y-values, in step with spins
  std::optional<capi::Ref> stats_window{};  // only when liveStats held at set-up
  capi::Ref start{};
  capi::Ref result{};  // the latest result read, then the outcome text

  // The latest host answers of the betting phase, kept until the next one replaces them.
  capi::Ref unit_counts_dict{};
  capi::Ref bets{};
  capi::Ref doubles{};
};

// The statistics window, or the interpreter's error for a local that was never assigned: liveStats
// may test true later in a run than it did at set-up.
inline PyObject* assigned_stats_window(const RunState& run, capi::Where where = {}) {
  if (!run.stats_window) {
    capi::raise(PyExc_UnboundLocalError, where,
                "cannot access local variable '%s' where it is not associated with a value",
                "stats_window");
  }
  return run.stats_window->get();
}

}  // namespace varnel::live
