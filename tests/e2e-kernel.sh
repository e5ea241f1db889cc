# Sourced by the emulated-PC tests: their checks, and Debian's own kernel to
# boot, unpacked, not installed.

passed=0 failed=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then echo "PASS $1"; passed=$((passed + 1)); else echo "FAIL $1"; failed=$((failed + 1)); fi
}

# Without a kernel there is nothing to boot: skipped (77), unless required.
no_kernel() { echo "$1"; [ -n "${TARVOLIN_E2E_REQUIRED:-}" ] && exit 1; exit 77; }

# unpack_kernel NAME MODULE...: the kernel that linux-image-amd64 stands for
# today, its image and these modules (paths under lib/modules/*/kernel/), in
# kernel-NAME-<package>, fetched once. Sets kernel_dir and vmlinuz.
unpack_kernel() {
  local name=$1 package module
  shift
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$package" ] || no_kernel "cannot resolve the kernel package of linux-image-amd64"
  kernel_dir="kernel-$name-$package"
  if [ ! -d "$kernel_dir" ]; then
    rm -rf kernel-download && mkdir kernel-download
    (cd kernel-download && apt-get download "$package" >/dev/null 2>&1) || no_kernel "cannot download $package"
    local members=('./boot/vmlinuz-*')
    for module in "$@"; do members+=("./lib/modules/*/kernel/$module"); done
    mkdir -p "$kernel_dir.tmp"
    # (one pattern may match several members: tar then names the rest "not
    # found", so success is judged by the files that came out)
    dpkg-deb --fsys-tarfile kernel-download/*.deb | tar -x -C "$kernel_dir.tmp" --wildcards "${members[@]}" 2>/dev/null
    mv "$kernel_dir.tmp" "$kernel_dir" && rm -rf kernel-download
  fi
  vmlinuz=$(ls "$kernel_dir"/boot/vmlinuz-* 2>/dev/null)
  [ -n "$vmlinuz" ] || no_kernel "no kernel image in $package"
}
