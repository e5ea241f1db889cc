# Sourced by the emulated-PC tests: their checks, and Debian's own kernel to
# boot, unpacked, not installed.

passed=0 failed=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then echo "PASS $1"; passed=$((passed + 1)); else echo "FAIL $1"; failed=$((failed + 1)); fi
}

# Without a kernel there is nothing to boot: skipped (77), unless required.
no_kernel() { echo "$1"; [ -n "${TARVOLIN_E2E_REQUIRED:-}" ] && exit 1; exit 77; }

# unpack_kernel NAME MODULE...: the kernel that linux-image-amd64 stands for
# today, its image and these modules (paths under lib/modules/*/kernel/, no
# ending), in kernel-NAME-<package>, fetched once. Sets kernel_dir and vmlinuz.
unpack_kernel() {
  local name=$1 package
  shift
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$package" ] || no_kernel "cannot resolve the kernel package of linux-image-amd64"
  kernel_dir="kernel-$name-$package"
  if [ ! -d "$kernel_dir" ]; then
    rm -rf kernel-download "$kernel_dir.tmp" && mkdir kernel-download
    (cd kernel-download && apt-get download "$package" >/dev/null 2>&1) || no_kernel "cannot download $package"
    unpack_package kernel-download/*.deb "$kernel_dir.tmp" "$@" || exit 2
    mv "$kernel_dir.tmp" "$kernel_dir" && rm -rf kernel-download
  fi
  vmlinuz=$(ls "$kernel_dir"/boot/vmlinuz-* 2>/dev/null)
  [ -n "$vmlinuz" ] || no_kernel "no kernel image in $package"
}

# unpack_package DEB FOLDER MODULE...: the kernel image and these modules of
# the package DEB, under FOLDER; fails naming a module the package lacks.
unpack_package() {
  local deb=$1 folder=$2 module
  shift 2
  local members=('./boot/vmlinuz-*')
  # A release may ship its modules compressed (.ko.xz, .ko.zst): any ending;
  # and under /lib (Debian 12) or /usr/lib (Debian 13).
  for module in "$@"; do members+=("./lib/modules/*/kernel/$module*" "./usr/lib/modules/*/kernel/$module*"); done
  mkdir -p "$folder"
  # (one pattern may match several members, or none in this layout: tar
  # then names the rest "not found", so success is judged by what came out)
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$folder" --wildcards "${members[@]}" 2>/dev/null
  for module in "$@"; do
    compgen -G "$folder/lib/modules/*/kernel/$module*" >/dev/null ||
      compgen -G "$folder/usr/lib/modules/*/kernel/$module*" >/dev/null || { echo "no $module in $deb"; return 1; }
  done
}

# plain_modules FOLDER TARGET: every module under FOLDER as TARGET/NAME.ko,
# uncompressed, since the guest's busybox insmod loads plain ones only. An
# ending it does not know stops the image rather than leaving a module out.
plain_modules() {
  local module name
  while IFS= read -r -d '' module; do
    name=${module##*/}
    case "$name" in
      *.ko) cp "$module" "$2/$name" ;;
      *.ko.xz) xz -dc "$module" > "$2/${name%.xz}" ;;
      *.ko.zst) zstd -qdc "$module" > "$2/${name%.zst}" ;;
      *) echo "a module of an unknown ending: $module"; return 1 ;;
    esac || return 1
  done < <(find "$1" -type f -name '*.ko*' -print0)
}
