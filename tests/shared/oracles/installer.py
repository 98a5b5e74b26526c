"""The installer's line editing written out as plain Python, step for step.

The insertions and removals read and write with the built-in ``open`` exactly as the
installer does. Their write-back is the plain one (truncate, then write in place); the
module writes through a temporary file instead, which gives the same bytes whenever the
write succeeds. The four texts are built from their line tables.
"""


def _read_lines(file_path):
    with open(file_path, "r") as file:
        return file.readlines()


def _write_lines(file_path, new_lines):
    with open(file_path, "w") as file:
        file.writelines(new_lines)


def _insert(file_path, code_to_add, target_line, place):
    try:
        lines = _read_lines(file_path)
        new_lines = []
        found = False
        for i, line in enumerate(lines):
            new_lines.append(line)
            if not found and target_line in line:
                place(lines, i, new_lines)
                new_lines.append(code_to_add)
                found = True
        if not found:
            print("Target line '" + target_line + "' not found in file. Code not added.")
            return
        _write_lines(file_path, new_lines)
    except Exception as e:
        print("An error occurred: " + str(e))


def _join_to_line(lines, i, new_lines):
    if lines[i].endswith("\n"):
        new_lines[-1] = lines[i].rstrip("\n")


def _copy_next_line(lines, i, new_lines):
    if i + 1 < len(lines):
        new_lines.append(lines[i + 1])


def _copy_next_three_lines(lines, i, new_lines):
    # With only one or two lines after the anchor, those are copied.
    for j in range(i + 1, min(i + 4, len(lines))):
        new_lines.append(lines[j])


def add_code_after_line(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, _join_to_line)


def add_code_after_two_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, _copy_next_line)


def add_code_after_three_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, _copy_next_three_lines)


def _delete_blocks(file_path, start_markers, opening, closing):
    lines = _read_lines(file_path)
    new_lines = []
    in_block = False
    count = 0
    for line in lines:
        for marker in start_markers:
            if marker in line:
                in_block = True
                count = 0
                break
        if in_block:
            count += line.count(opening) - line.count(closing)
            if count <= 0:
                in_block = False
        else:
            new_lines.append(line)
    _write_lines(file_path, new_lines)


def delete_blocks_from_html_file(file_path, start_markers):
    _delete_blocks(file_path, start_markers, "<div", "</div>")


def delete_blocks_from_js_file(file_path, start_markers):
    _delete_blocks(file_path, start_markers, "{", "}")


def _text(rows):
    """A line break, then each row (leading blanks, text, trailing blank) on a line of its own."""
    return "\n" + "".join(" " * blanks + text + (" " if trailing else "") + "\n"
                          for blanks, text, trailing in rows)


CODE1 = _text([(44, '<option value="Varnel">Varnel</option>', False)])

CODE2 = _text(
    [(36, '<div id="option_menu_ST_varnel_container" class="hidden">', False),
     (40, '<select id="option_menu_ST_varnel" name="option_menu_ST_varnel" >', False),
     (44, '<option value="" disabled selected>The street to leave open:</option>', False)]
    + [(44, f'<option value="{k}">Street #{k}</option>', False) for k in range(1, 13)]
    + [(40, "</select>", True)])

CODE3 = _text([(0, "toggleVarnelOptions();", False)])

CODE4 = _text([
    (0, "function toggleVarnelOptions() {", False),
    (4, "var strategyDropdown = document.getElementById('option_menu_strategy');", False),
    (4, "var varnelOptions = document.getElementById('option_menu_ST_varnel_container');", True),
    (4, "var varnelMenu = document.getElementById('option_menu_ST_varnel');", True),
    (0, "", False),
    (4, "// Event listener for strategy selection", False),
    (4, "strategyDropdown.addEventListener('change', function () {", False),
    (8, "if (this.value === 'Varnel') {", False),
    (12, "varnelOptions.classList.remove('hidden');", True),
    (12, "varnelMenu.setAttribute('required', 'required');", False),
    (8, "} else {", False),
    (12, "varnelOptions.classList.add('hidden');", True),
    (12, "varnelMenu.removeAttribute('required');", True),
    (12, 'varnelMenu.value = "";', True),
])

OPTION_ANCHOR = '<option value="Orlanthe">Orlanthe</option> '
INPUT_ANCHOR = (" " * 40 + '<input type="number" id="tamsiq_center_input" name="tamsiq_center" '
                'placeholder="Your lucky number" min="1" max="36">')
CALL_ANCHOR = "toggleFenwaryOptions();"
RESET_ANCHOR = 'tamsiqInput.value = "";'
