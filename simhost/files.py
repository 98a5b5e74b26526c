"""Where the host keeps its files, and how it replaces one without a reader seeing half."""

import contextlib
import json
import os
import pathlib
import secrets


# The settings form the host saves on Start, which the plug-in reads its street from.
FORM_FILE = "form_data.txt"


def host_data_folder(appdata=None):
    """APPDATA/Halvorn_Roulette (under ``appdata`` when given), created when missing."""
    appdata = appdata or os.environ.get("APPDATA")
    if not appdata:
        raise RuntimeError("APPDATA is not set: the host keeps its data folder there")
    folder = pathlib.Path(appdata) / "Halvorn_Roulette"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def write_atomically(path, data):
    """Writes ``data`` (bytes or text) to a file beside ``path`` and renames it over ``path``.
    The file gets the mode a plainly created one gets (0644 under the usual umask 022)."""
    path = pathlib.Path(path)
    payload = data.encode("utf-8") if isinstance(data, str) else data
    while True:
        temporary = path.with_name(f".{path.name}.{secrets.token_hex(6)}")
        try:
            # Not tempfile.mkstemp: its files are 0600 whatever the umask allows.
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL |
                                 getattr(os, "O_BINARY", 0), 0o666)
            break
        except FileExistsError:
            continue
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(payload)
        os.replace(temporary, path)
    except BaseException:
        # An interrupt can land after the rename, when the temporary name is gone.
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
        raise


def save_form(data_folder, form):
    """Saves the settings form into ``data_folder`` as the host does when the player presses
    Start: each field's values as a list."""
    write_atomically(pathlib.Path(data_folder) / FORM_FILE, json.dumps(form))
