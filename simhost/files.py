"""Where the host keeps its files, and how it replaces one without a reader seeing half."""

import os
import pathlib
import tempfile


def host_data_folder():
    """APPDATA/Halvorn_Roulette, created when missing."""
    appdata = os.environ.get("APPDATA")
    if not appdata:
        raise RuntimeError("APPDATA is not set: the host keeps its data folder there")
    folder = pathlib.Path(appdata) / "Halvorn_Roulette"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def write_atomically(path, data):
    """Writes ``data`` (bytes or text) to a file beside ``path`` and renames it over ``path``."""
    path = pathlib.Path(path)
    payload = data.encode("utf-8") if isinstance(data, str) else data
    descriptor, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.")
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(payload)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
