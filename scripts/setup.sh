# Sourced by scripts/test, scripts/demo and scripts/check-memory: finds CPython 3.12, the
# Debian packages a command needs, the project's virtual environment with the test packages,
# and the CMake build in $VARNEL_BUILD_DIR. VARNEL_PYTHON names another 3.12 interpreter.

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

# Installs those of the named Debian packages that are missing: with apt-get as root, through
# sudo where it asks for no password; otherwise stops with the command that installs them.
# Without dpkg (not Debian) nothing is checked: the build then names what it misses.
varnel_require_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local package missing=() as_root=()
  for package in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    if ! sudo -n true >/dev/null 2>&1; then
      echo "Missing Debian packages: ${missing[*]}. Install them with:" >&2
      echo "  sudo apt-get install ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo -n)
  fi
  echo "Installing the missing Debian packages: ${missing[*]}" >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# The virtual environment $VARNEL_VENV with the packages of a requirements file of the
# project's, by default requirements-test.txt (which holds the demo's too).
varnel_make_venv() {
  local python requirements=${1:-requirements-test.txt}
  python=$(varnel_find_python)
  if [ ! -x "$VARNEL_VENV/bin/python" ]; then
    "$python" -m venv "$VARNEL_VENV"
  fi
  "$VARNEL_VENV/bin/python" -m pip install --quiet --disable-pip-version-check \
    -r "$VARNEL_ROOT/$requirements"
}

# Configures $VARNEL_BUILD_DIR for the 3.12 interpreter; arguments go to cmake.
varnel_configure() {
  local python generator=()
  python=$(varnel_find_python)
  if command -v ninja >/dev/null 2>&1 && [ ! -f "$VARNEL_BUILD_DIR/CMakeCache.txt" ]; then
    generator=(-G Ninja)
  fi
  cmake -S "$VARNEL_ROOT" -B "$VARNEL_BUILD_DIR" "${generator[@]}" \
    -DPython3_EXECUTABLE="$python" "$@"
}

# What the tests need: the packages, the virtual environment, every target with the C++ units.
# Callers run under set -e, which ends them at the first failing step.
varnel_setup() {
  varnel_require_packages libgtest-dev chromium chromium-driver
  varnel_make_venv
  varnel_configure -DVARNEL_BUILD_TESTS=ON "$@"
  cmake --build "$VARNEL_BUILD_DIR" --parallel
}
