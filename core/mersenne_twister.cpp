/*
 * Hands the twister's refills to the kernel of its stream path.
 */
#include "core/mersenne_twister.hpp"

namespace varnel::core {

void refill_words(const TwisterWords& words, TwisterWords& refilled, StreamPath path) noexcept {
  stream_implementation(path).kernels.refill(words.data(), refilled.data());
}

void MersenneTwister::refill() noexcept {
  // The kernel gets only the words, so the index restarts here.
  state_.index = 0;
  refill_words(state_.words, state_.words, path_);
}

}  // namespace varnel::core
