# Sourced by the CI scripts: ensure_packages PKG... installs the Debian
# packages that are missing, when running as root on a Debian machine.
# Returns non-zero if a package is missing and cannot be installed.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing packages: ${missing[*]} (install them, or run as root on Debian)" >&2
    return 1
  fi
  # CI scripts may run side by side: one apt at a time, the others wait.
  local lock
  exec {lock}>"${TMPDIR:-/tmp}/korvan-packages.lock"
  command -v flock >/dev/null && flock "$lock"
  local result=0
  if [ -z "${KORVAN_APT_UPDATED:-}" ]; then
    apt-get update -qq && KORVAN_APT_UPDATED=1 || result=1
  fi
  [ $result -eq 0 ] &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" </dev/null ||
    result=1
  exec {lock}>&-
  return $result
}
