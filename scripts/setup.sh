# Sourced by scripts/test and scripts/demo: finds CPython 3.12, makes the project's virtual
# environment with the test packages, and builds every target into $VARNEL_BUILD_DIR.
# VARNEL_PYTHON names another 3.12 interpreter.

VARNEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VARNEL_BUILD_DIR=${VARNEL_BUILD_DIR:-$VARNEL_ROOT/build}
VARNEL_VENV=${VARNEL_VENV:-$VARNEL_ROOT/.venv}
export VARNEL_BUILD_DIR

varnel_find_python() {
  if [ -n "${VARNEL_PYTHON:-}" ]; then
    echo "$VARNEL_PYTHON"
  elif command -v pyenv >/dev/null 2>&1 && prefix=$(pyenv prefix 3.12 2>/dev/null); then
    echo "$prefix/bin/python3.12"
  elif command -v python3.12 >/dev/null 2>&1; then
    command -v python3.12
  else
    echo "CPython 3.12 was not found: set VARNEL_PYTHON to a python3.12 interpreter." >&2
    return 1
  fi
}

varnel_setup() {
  local python
  python=$(varnel_find_python)
  if [ ! -x "$VARNEL_VENV/bin/python" ]; then
    "$python" -m venv "$VARNEL_VENV"
  fi
  "$VARNEL_VENV/bin/python" -m pip install --quiet --disable-pip-version-check \
    -r "$VARNEL_ROOT/requirements-test.txt"
  local generator=()
  if command -v ninja >/dev/null 2>&1 && [ ! -f "$VARNEL_BUILD_DIR/CMakeCache.txt" ]; then
    generator=(-G Ninja)
  fi
  cmake -S "$VARNEL_ROOT" -B "$VARNEL_BUILD_DIR" "${generator[@]}" \
    -DPython3_EXECUTABLE="$python" "$@"
  cmake --build "$VARNEL_BUILD_DIR" --parallel
}
