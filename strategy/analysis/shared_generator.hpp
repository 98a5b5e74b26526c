// The generator that the module's `random.randint(0, 36)` draws from, reached without
// running any Python code, for the engine to play on: found only when every step of such a
// draw is the interpreter's own, and read and written through the C methods of
// _random.Random (random.Random's own getstate and setstate run bytecode, between which
// another thread could draw).
#pragma once

#include "capi/calls.hpp"
#include "core/mersenne_twister.hpp"

#include <optional>
#include <utility>

namespace varnel {

class SharedGenerator {
 public:
  // Empty unless `random` (looked up as module code looks it up) is the interpreter's random
  // module and its `randint` the unmodified bound method of a generator of class exactly
  // random.Random: the class and the instance override nothing on the way from randint
  // through randrange and _randbelow to _random.Random.getrandbits, those three functions
  // have the code and defaults that the random module gave them, and the one global they
  // read (randrange's _index) is still operator.index.
  static std::optional<SharedGenerator> find(PyObject* module);

  // Takes the code of those three functions from the random module, for find() to compare
  // with; called once, when Varnel is loaded. Without it the engine never plays.
  static void remember_random_code(PyObject* random_module);

  core::TwisterState read() const;
  void write(const core::TwisterState& state) const;

  bool same_generator_as(const SharedGenerator& other) const noexcept {
    return instance_.get() == other.instance_.get();
  }

 private:
  SharedGenerator(capi::Ref instance, capi::Ref getstate, capi::Ref setstate) noexcept
      : instance_(std::move(instance)), getstate_(std::move(getstate)),
        setstate_(std::move(setstate)) {}

  capi::Ref instance_;
  capi::Ref getstate_;  // method descriptors of _random.Random
  capi::Ref setstate_;
};

}  // namespace varnel
