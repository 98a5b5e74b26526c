// The four texts the installation writes into the host's UI files. Plain C++: each is a
// line break, its lines separated by single line breaks, and a closing line break. Tested
// against the line tables CODE1 to CODE4 of tests/shared/oracles/installer.py.
#pragma once

#include <string>

namespace varnel::installer::ui_texts {

// code1: the strategy drop-down's Varnel option.
std::string dropdown_option();
// code2: the street selector in its hidden container; the container's <div> is left open
// for the host line repeated after it to close.
std::string street_selector();
// code3: the line that calls the toggle function.
std::string toggle_call();
// code4: the toggle function, stopping inside its else branch; the host's three repeated
// closing lines end it.
std::string toggle_function();

}  // namespace varnel::installer::ui_texts
