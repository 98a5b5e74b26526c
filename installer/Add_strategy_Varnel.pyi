# Type stub of the installer module, for host authors and their tools: the module itself
# carries no documentation strings. Importing it edits index.html and scripts.js in
# base_path.
import os as os
import sys as sys
from collections.abc import Iterable

_Path = str | os.PathLike[str]

__version__: str

# Each inserts code_to_add after the first line holding target_line (after the one or three
# lines that follow it, which are then repeated); a failure prints one line.
def add_code_after_line(file_path: _Path, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: _Path, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(file_path: _Path, code_to_add: str, target_line: str) -> None: ...

# Each drops every block that begins at a line holding one of start_markers and ends where
# its <div / </div> (or { / }) count falls to zero.
def delete_blocks_from_html_file(file_path: _Path, start_markers: Iterable[str]) -> None: ...
def delete_blocks_from_js_file(file_path: _Path, start_markers: Iterable[str]) -> None: ...

# The four texts the installation inserts.
code1: str
code2: str
code3: str
code4: str
# sys._MEIPASS when the host sets it, else the folder of this module's file.
base_path: str
file_path_html: str
file_path_js: str
