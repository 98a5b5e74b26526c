/*
 * Solves a grid of goals and stop-losses on several threads, one stop-loss column at a time.
 * Workers draw column numbers from a shared counter, while the calling thread solves nothing: it
 * waits, runs the caller's cancel check and finally turns the columns into rows. A throwing check
 * or a failing worker raises one shared flag that ends the other solves, and the exception is
 * rethrown only after every worker is joined.
 */
#include "odds/solver/odds_map.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

namespace varnel::odds {

namespace {

// How often the calling thread calls its cancel check while the others solve.
constexpr std::chrono::milliseconds cancel_check_period{5};

// What a solving thread's cancel check throws once the solve is abandoned.
struct Abandoned {};

}  // namespace

unsigned map_threads(unsigned threads, const OddsSettings& settings,
                     const std::vector<double>& goals, const std::vector<double>& max_losses) {
  // hardware_concurrency may itself return 0, hence the floor of 1.
  if (threads == 0) {
    threads = std::max(1u, std::thread::hardware_concurrency());
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, max_losses.size()));
  if (goals.empty() || max_losses.empty()) {
    return std::max(1u, threads);
  }
  const double span = *std::max_element(goals.begin(), goals.end()) +
                      *std::max_element(max_losses.begin(), max_losses.end());
  // The solver refuses more than max_states; a NaN leaves the count as it is.
  const double states = std::min(span / settings.base_unit, static_cast<double>(max_states));
  // As many solves as fit together into concurrent_states. Goals up to 100 and losses up to 300 at
  // a base unit of 0.5 give 800 states a solve, if max_states allows. A room of 0 still ends as
  // one thread.
  const double room = std::floor(concurrent_states / std::max(states, 1.0));
  if (room < threads) {
    threads = static_cast<unsigned>(room);
  }
  return std::max(1u, threads);
}

std::vector<std::vector<std::optional<OddsSummary>>> solve_map(
    const OddsSettings& settings, const std::vector<double>& goals,
    const std::vector<double>& max_losses, unsigned threads, const CancelCheck& cancel_check) {
  // [stop-loss][goal] while solving: each thread writes its own stop-losses' columns.
  std::vector<std::vector<std::optional<OddsSummary>>> columns(max_losses.size());
  std::atomic<std::size_t> next_column{0};
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = 0;
  std::exception_ptr failure;
  const CancelCheck stop_when_abandoned = [&abandoned] {
    if (abandoned.load(std::memory_order_relaxed)) {
      throw Abandoned{};
    }
  };
  const auto solve_columns = [&] {
    try {
      // The atomic increment hands each column to one thread, and `columns` never changes size, so
      // the writes need no lock.
      for (std::size_t column = next_column++; column < max_losses.size();
           column = next_column++) {
        OddsSettings stop_loss = settings;
        stop_loss.max_loss = max_losses[column];
        columns[column] = solve_goals(stop_loss, goals, stop_when_abandoned);
      }
    } catch (const Abandoned&) {
    } catch (...) {
      // Keeps the first failure only; the flag then makes the other workers throw Abandoned, which
      // carries no news and is swallowed.
      const std::lock_guard lock(mutex);
      if (!failure) {
        failure = std::current_exception();
      }
      abandoned = true;
    }
    const std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };
  const unsigned count = map_threads(threads, settings, goals, max_losses);
  std::vector<std::thread> solving;
  // Set before any thread starts, since each one counts itself down when it ends.
  running = count;
  for (unsigned thread = 0; thread < count; ++thread) {
    solving.emplace_back(solve_columns);
  }
  // The cancel check once the threads have started, then every few milliseconds until
  // they are done.
  std::exception_ptr cancelled;
  const auto check = [&] {
    if (!cancel_check || cancelled) {
      return;
    }
    try {
      cancel_check();
    } catch (...) {
      cancelled = std::current_exception();
      abandoned = true;
    }
  };
  check();
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, cancel_check_period, [&] { return running == 0; })) {
      // Unlocked during the check, so that a slow one does not hold up workers that are finishing.
      lock.unlock();
      check();
      lock.lock();
    }
  }
  for (std::thread& thread : solving) {
    thread.join();
  }
  // A cancellation wins over a worker's failure. Both must be rethrown before the copy below, as
  // abandoned columns are still empty.
  if (cancelled) {
    std::rethrow_exception(cancelled);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  std::vector<std::vector<std::optional<OddsSummary>>> cells(
      goals.size(), std::vector<std::optional<OddsSummary>>(max_losses.size()));
  for (std::size_t column = 0; column < max_losses.size(); ++column) {
    for (std::size_t row = 0; row < goals.size(); ++row) {
      cells[row][column] = columns[column][row];
    }
  }
  return cells;
}

}  // namespace varnel::odds
