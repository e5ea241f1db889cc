#!/bin/bash
# The emulated PCs' kernel package unpacked as each Debian release ships it:
# modules plain (Debian 12) or compressed with xz (Debian 13) or zstd, all
# reaching the guest plain and byte for byte, on whichever release this runs.
#   kernel-modules.sh WORKDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-kernel.sh"
rm -rf "$1" && mkdir -p "$1" && cd "$1" || exit 2

fake_module() { printf '\177ELF %s\n' "$1"; head -c 4096 /dev/urandom; }
for name in parport parport_pc ppdev configfs; do fake_module "$name" > "expected-$name.ko"; done

# package LAYOUT DEB: DEB, one image and four modules (one not asked for)
# under LAYOUT/modules, plain, xz and zstd as releases ship them.
package() {
  local root=$2.root
  local tree=$root/$1/modules/9.9.9-test/kernel
  mkdir -p "$root/DEBIAN" "$root/boot" "$tree/drivers/parport" "$tree/drivers/char" "$tree/fs/configfs"
  printf 'Package: linux-image-test\nVersion: 1\nArchitecture: all\nMaintainer: test <test@example.org>\nDescription: test\n' \
    > "$root/DEBIAN/control"
  echo image > "$root/boot/vmlinuz-9.9.9-test"
  cp expected-parport.ko "$tree/drivers/parport/parport.ko"
  xz -c expected-parport_pc.ko > "$tree/drivers/parport/parport_pc.ko.xz"
  zstd -qc expected-ppdev.ko > "$tree/drivers/char/ppdev.ko.zst"
  xz -c expected-configfs.ko > "$tree/fs/configfs/configfs.ko.xz"
  dpkg-deb --build --root-owner-group "$root" "$2" >/dev/null
}

same_files() {  # same_files FILE...: each in modules/ as in expected-FILE
  local file
  [ "$(ls modules | tr '\n' ' ')" = "$* " ] || { echo "modules/ holds: $(ls modules | tr '\n' ' ')"; return 1; }
  for file in "$@"; do cmp "expected-$file" "modules/$file" || return 1; done
}

# Debian 12 keeps the modules under /lib, Debian 13 under /usr/lib.
for layout in lib usr/lib; do
  deb=kernel-${layout//\//-}.deb
  package "$layout" "$deb" || exit 2
  check "$layout: plain, xz and zstd modules all reach the guest plain, and only those asked for" \
    eval 'rm -rf unpacked modules && mkdir modules &&
          unpack_package "$deb" unpacked drivers/parport/parport.ko drivers/parport/parport_pc.ko drivers/char/ppdev.ko &&
          plain_modules unpacked modules && same_files parport.ko parport_pc.ko ppdev.ko'
  check "$layout: the kernel image comes out beside them" test -f unpacked/boot/vmlinuz-9.9.9-test
  check "$layout: a module the package lacks stops the unpacking" \
    eval 'rm -rf unpacked && ! unpack_package "$deb" unpacked drivers/parport/parport.ko drivers/no/such.ko'
done
mkdir -p unknown && cp expected-parport.ko unknown/parport.ko.gz
check "a module of an ending not known stops the image" eval 'rm -rf modules && mkdir modules && ! plain_modules unknown modules'
check "a module that does not decompress stops the image" \
  eval 'rm -rf broken modules && mkdir -p broken modules && echo no > broken/ppdev.ko.xz && ! plain_modules broken modules'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
