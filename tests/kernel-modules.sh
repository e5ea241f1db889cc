#!/bin/bash
# The emulated PCs' kernel package unpacked as each Debian release ships it:
# modules plain (Debian 12) or compressed with xz (Debian 13) or zstd, all
# reaching the guest plain and byte for byte, on whichever release this runs.
#   kernel-modules.sh WORKDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-kernel.sh"
rm -rf "$1" && mkdir -p "$1" && cd "$1" || exit 2

# A kernel package of one image and four modules, one of them not asked for.
tree=package/lib/modules/9.9.9-test/kernel
mkdir -p package/DEBIAN package/boot "$tree/drivers/parport" "$tree/drivers/char" "$tree/fs/configfs"
printf 'Package: linux-image-test\nVersion: 1\nArchitecture: all\nMaintainer: test <test@example.org>\nDescription: test\n' \
  > package/DEBIAN/control
echo image > package/boot/vmlinuz-9.9.9-test
module() { printf '\177ELF %s\n' "$1"; head -c 4096 /dev/urandom; }
module parport > expected-parport.ko
module parport_pc > expected-parport_pc.ko
module ppdev > expected-ppdev.ko
module configfs > expected-configfs.ko
cp expected-parport.ko "$tree/drivers/parport/parport.ko"
xz -c expected-parport_pc.ko > "$tree/drivers/parport/parport_pc.ko.xz"
zstd -qc expected-ppdev.ko > "$tree/drivers/char/ppdev.ko.zst"
xz -c expected-configfs.ko > "$tree/fs/configfs/configfs.ko.xz"
dpkg-deb --build --root-owner-group package kernel.deb >/dev/null || exit 2

same_files() {  # same_files FILE...: each in modules/ as in expected-FILE
  local file
  [ "$(ls modules | tr '\n' ' ')" = "$* " ] || { echo "modules/ holds: $(ls modules | tr '\n' ' ')"; return 1; }
  for file in "$@"; do cmp "expected-$file" "modules/$file" || return 1; done
}
unpacked() {  # unpacked MODULE...: unpack_package and plain_modules into modules/
  rm -rf unpacked modules && mkdir modules
  unpack_package kernel.deb unpacked "$@" && plain_modules unpacked/lib modules
}

check "plain, xz and zstd modules all reach the guest plain, and only those asked for" \
  eval 'unpacked drivers/parport/parport.ko drivers/parport/parport_pc.ko drivers/char/ppdev.ko &&
        same_files parport.ko parport_pc.ko ppdev.ko'
check "the kernel image comes out beside them" test -f unpacked/boot/vmlinuz-9.9.9-test
check "a module the package lacks stops the unpacking" \
  eval '! unpacked drivers/parport/parport.ko drivers/no/such.ko'
mkdir -p unknown/lib && cp expected-parport.ko unknown/lib/parport.ko.gz
check "a module of an ending not known stops the image" eval 'rm -rf modules && mkdir modules && ! plain_modules unknown/lib modules'
check "a module that does not decompress stops the image" \
  eval 'rm -rf broken modules && mkdir -p broken modules && echo no > broken/ppdev.ko.xz && ! plain_modules broken modules'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
