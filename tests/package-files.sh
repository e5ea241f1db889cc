#!/bin/sh
# The package's own files agree with each other and with the build: the
# LICENSE holds the terms and holder packaging/copyright gives, the newest
# changelog entry (as dpkg reads it) is the version built and the AppStream
# metadata's newest release, and the metadata offers the program for every
# device the udev rule opens to the user.
# Usage: package-files.sh <source dir> <version built>
set -u
source=$1
version=$2
export LC_ALL=C
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
copyright=$source/packaging/copyright
metainfo=$source/packaging/tarvolin.metainfo.xml

# copyright's licence text: its indented paragraph, " ." an empty line.
terms=$(sed -n '/^License: MIT$/,/^$/p' "$copyright" | sed '1d; s/^ //; s/^\.$//')
[ -n "$terms" ] || fail "packaging/copyright holds no MIT licence text"
[ "$(sed -n '/^Permission/,$p' "$source/LICENSE")" = "$terms" ] ||
  fail "LICENSE's terms are not packaging/copyright's"
holder=$(sed -n 's/^Copyright: //p' "$copyright" | head -n 1)
grep -qxF "Copyright (c) $holder" "$source/LICENSE" || fail "LICENSE does not name the holder '$holder'"
[ "$(sed -n 's/^License: //p' "$copyright" | sort -u)" = MIT ] || fail "packaging/copyright gives terms other than MIT"

newest=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version) || fail "dpkg cannot read the changelog"
[ "$newest" = "$version" ] || fail "the changelog's newest entry is $newest, the build is $version"
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$released" = "$version" ] || fail "the AppStream metadata's newest release is '$released', the build is $version"

# Every device the rule opens, as a modalias: usb:vVVVVpPPPPdDDDD*.
rules=$(grep -v '^#' "$source/packaging/70-tarvolin-ftdi.rules" |
  sed -n 's/.*ATTR{idVendor}=="\([0-9a-fA-F]*\)".*ATTR{idProduct}=="\([0-9a-fA-F]*\)".*ATTR{bcdDevice}=="\([0-9a-fA-F]*\)".*/\1 \2 \3/p' |
  tr 'a-f' 'A-F' | while read -r vendor product device; do echo "usb:v${vendor}p${product}d${device}*"; done | sort)
[ -n "$rules" ] || fail "the udev rule opens no device"
offered=$(sed -n 's/.*<modalias>\(.*\)<\/modalias>.*/\1/p' "$metainfo" | sort)
[ "$offered" = "$rules" ] || fail "the metadata offers [$(echo $offered)], the udev rule opens [$(echo $rules)]"

[ "$failed" -eq 0 ] && echo "package files: licence, changelog, release and devices agree"
exit "$failed"
