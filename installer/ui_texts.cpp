/*
 * Builds HTML and JavaScript fragments as plain strings for insertion into a host page. Each
 * public function lists its lines with explicit indents and passes them to one shared formatter,
 * so spacing and line breaks are decided in a single place. The fragments depend on each other
 * through element ids and the function name, which must match across them.
 */
#include "installer/ui_texts.hpp"

#include <vector>

namespace varnel::installer::ui_texts {

namespace {

struct Line {
  int indent;
  std::string text;
  // Adds one space after the text, before the line break; it is kept as data so that an editor
  // cannot strip it unnoticed.
  bool trailing_blank = false;
};

// A single line {4, "a"} becomes a line break, four spaces, "a" and a line break; an empty list
// gives just one line break.
std::string block(const std::vector<Line>& lines) {
  std::string result = "\n";
  for (const Line& line : lines) {
    result.append(static_cast<std::size_t>(line.indent), ' ');
    result += line.text;
    if (line.trailing_blank) {
      result += ' ';
    }
    result += '\n';
  }
  return result;
}

std::string street_option(int street) {
  const std::string number = std::to_string(street);
  return "<option value=\"" + number + "\">Street #" + number + "</option>";
}

}  // namespace

std::string dropdown_option() {
  return block({{44, "<option value=\"Varnel\">Varnel</option>"}});
}

std::string street_selector() {
  std::vector<Line> lines = {
      {36, "<div id=\"option_menu_ST_varnel_container\" class=\"hidden\">"},
      {40, "<select id=\"option_menu_ST_varnel\" name=\"option_menu_ST_varnel\" >"},
      {44, "<option value=\"\" disabled selected>The street to leave open:</option>"},
  };
  // Values run from 1 to 12, after the disabled placeholder whose empty value means nothing is
  // chosen.
  for (int street = 1; street <= 12; ++street) {
    lines.push_back({44, street_option(street)});
  }
  lines.push_back({40, "</select>", true});
  return block(lines);
}

std::string toggle_call() {
  return block({{0, "toggleVarnelOptions();"}});
}

// Calling the emitted function only registers a change listener; the menu is shown or hidden on
// later changes. The required attribute follows visibility, so a hidden, empty menu does not hold
// up the form.
std::string toggle_function() {
  return block({
      {0, "function toggleVarnelOptions() {"},
      {4, "var strategyDropdown = document.getElementById('option_menu_strategy');"},
      {4, "var varnelOptions = document.getElementById('option_menu_ST_varnel_container');",
       true},
      {4, "var varnelMenu = document.getElementById('option_menu_ST_varnel');", true},
      {0, ""},
      {4, "// Event listener for strategy selection"},
      {4, "strategyDropdown.addEventListener('change', function () {"},
      {8, "if (this.value === 'Varnel') {"},
      {12, "varnelOptions.classList.remove('hidden');", true},
      {12, "varnelMenu.setAttribute('required', 'required');"},
      {8, "} else {"},
      {12, "varnelOptions.classList.add('hidden');", true},
      {12, "varnelMenu.removeAttribute('required');", true},
      {12, "varnelMenu.value = \"\";", true},
  });
}

}  // namespace varnel::installer::ui_texts
