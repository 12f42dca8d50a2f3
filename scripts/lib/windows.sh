# Sourced by the scripts that cross-build the Windows program (scripts/windows,
# scripts/test): the host packages the build and its checks need, the Windows
# libraries, and the configuration of a Windows build folder. The caller has set
# -euo pipefail and stands at the top of the checkout.

# Installs what the cross-build, its checks and its runs under Wine need, when
# missing. The libraries' own build needs are installed by scripts/windows-libs.
windows_install_deps() {
  local packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools python3 python3-pefile
    wine wine64 xvfb xauth xdotool nsis
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -c 'install ok installed' >/dev/null ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "windows: installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}

# Builds the Windows libraries LIBRARY... (default: all) that are missing from
# the cache and sets windows_prefixes to their folders (a CMake list).
windows_libraries() {  # [LIBRARY...]
  windows_prefixes=$(scripts/windows-libs "$@" | tail -1)
  [ -n "$windows_prefixes" ] || { echo "windows: the Windows libraries are missing" >&2; return 1; }
}

# Configures DIR (Ninja) as a Windows build with the MinGW-w64 toolchain and the
# libraries of windows_prefixes. Further arguments go to cmake. cmake's output
# goes to DIR/cmake.log, and to standard error when it fails.
windows_configure() {  # DIR [CMAKE_ARGS...]
  local dir=$1
  shift
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/packaging/windows/mingw-w64-x86_64.cmake" \
    -DIMPORTER_WINDOWS_PREFIXES="$windows_prefixes" "$@" >"$dir/cmake.log" 2>&1 ||
    { cat "$dir/cmake.log" >&2; return 1; }
}

# Checks that the Windows program PROGRAM imports only DLLs of Windows itself,
# so that it runs on a bare Windows. Prints what it found; fails naming any
# other DLL.
windows_check_imports() {  # PROGRAM
  # Debian's own Python, which python3-pefile serves.
  /usr/bin/python3 packaging/windows/pe_check.py imports "$1"
}
