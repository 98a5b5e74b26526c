// The generating function E[z^T] of the run length T of a walk that climbs one state at a
// time, for |z| <= 1.
//
// From state n the run either ends before it first reaches n + 1, which h_n(z) weighs with
// z^spins, or reaches n + 1 after a passage that g_n(z) weighs so; both depend on the states
// below only. So E[z^T] from the start s is the fold over s .. top - 1 of
// sum_k g_s ... g_(k-1) h_k, plus g_s ... g_(top-1) for the runs that reach the goal. A
// cycle of L losses and a win that lands d states down must pass back up through the d
// states below n, whose g and h a window of those states holds:
//   g_n = up_n(z) / D_n,  D_n = 1 - sum over such L of a_L(z) * (g_(n-d) ... g_(n-1)),
//   h_n = ((loss z)^levels + sum over such L of a_L(z) * sum_k g_(n-d) ... g_(k-1) h_k) / D_n,
// with a_L(z) = loss^L win z^(L+1) and up_n the wins that climb. Where a band has settled
// (LevelBand::settled_from), g and h are its endless band's fixed point, and a stretch of
// such states folds in closed form: only the states below a band's settling point are
// evaluated one by one, and only where the start's fold or such a state needs them.
#pragma once

#include "odds/solver/fourier.hpp"
#include "odds/solver/run_length.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace varnel::odds {

class RunLengthTransform {
 public:
  // `every_state`: evaluate every state one by one, none settled (for the tests of the
  // settling points).
  RunLengthTransform(const WalkShape& walk, double win_chance, double loss_chance,
                     bool every_state = false);
  ~RunLengthTransform();
  RunLengthTransform(const RunLengthTransform&) = delete;
  RunLengthTransform& operator=(const RunLengthTransform&) = delete;

  // E[z^T]. Successive calls at nearby z start their fixed points from the last ones.
  Complex at(Complex z);

  // The states evaluated one by one in each call at most (fewer where a band settles
  // earlier at z), and the bands whose fixed point it solves.
  std::int64_t states_evaluated() const;
  std::int64_t bands_solved() const;

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace varnel::odds
