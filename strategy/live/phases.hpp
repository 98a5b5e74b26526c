// The parts of a live run that live in their own files, called by the run's frame.
#pragma once

#include "strategy/live/run_state.hpp"

namespace varnel::live {

// The first step of the set-up: `number` as given, or (for 0) the street read from the
// saved form data; ValueError for either when it is not a street from 1 to 12.
capi::Ref settle_open_street(PyObject* module, PyObject* number);

// The first half of an iteration: gate, history point, statistics window update, placement, stake.
void place_bets(RunState& run);

// The second half of an iteration: the spin's result and the progression it moves.
void read_result(RunState& run);

// "Won", "Lost", "Table Limit" or "Tied", for the final state.
capi::Ref name_outcome(RunState& run);

// The two balance lists, the run record and the summary e-mail, handed to the host.
void hand_over_records(RunState& run, PyObject* total_time, PyObject* formatted_date);

}  // namespace varnel::live
