#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and runs what
# it installed: JQTComp and JQT on the installed sample library, the two
# scripts, and the man pages through the linters. Needs cmake, dpkg-dev,
# mandoc and groff (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JQT_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DJQT_TESTS=OFF \
  -DJQT_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/jqt_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "package-test: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
  libc6*) ;;
  *) fail "unexpected dependencies: $depends" ;;
esac
[[ $depends != *libstdc++* ]] || fail "depends on the C++ runtime: $depends"

dpkg -x "$deb" "$root"
for file in usr/bin/JQT usr/bin/JQTComp usr/bin/jqt-edit usr/bin/jqt-import \
    usr/share/man/man1/JQT.1 usr/share/man/man1/JQTComp.1 \
    usr/share/man/man1/jqt-edit.1 usr/share/man/man1/jqt-import.1 \
    usr/share/man/man5/JQT.5 usr/share/doc/jqt/README.md \
    usr/share/doc/jqt/JQT.SRC usr/share/doc/jqt/JQT.IN; do
  [ -e "$root/$file" ] || fail "$file not installed"
done

# Each page is linted under its own name: mandoc checks the section in the
# name against the page's, so a copy must keep the name.
mkdir "$root/lint"
for page in "$root"/usr/share/man/man[15]/*; do
  copy=$root/lint/$(basename "$page" .gz)
  zcat -f "$page" > "$copy"
  lint=$(mandoc -Tlint -W warning "$copy" 2>&1) ||
    fail "mandoc: ${page#"$root"}: $lint"
  lint=$(groff -man -ww -z "$copy" 2>&1)
  [ -z "$lint" ] || fail "groff: ${page#"$root"}: $lint"
done

# The installed programs, on a copy of the installed sample library.
bin=$root/usr/bin
work=$root/work
mkdir "$work"
cp "$root"/usr/share/doc/jqt/JQT.SRC "$root"/usr/share/doc/jqt/JQT.IN "$work"
(cd "$work" && "$bin/JQTComp" >/dev/null 2>&1) || fail "JQTComp failed"
[ -s "$work/JQT.TAG" ] || fail "JQTComp wrote no index"
(cd "$work" && "$bin/JQT" Q >/dev/null) ||
  fail "JQT failed"
grep -q '^JQT ' "$work/JQT.IN" || fail "JQT put no tag into the sample message"
"$bin/JQT" --version | grep -q '^JQT Tagline System' || fail "no version"
"$bin/JQTComp" --help | grep -q '^Usage: JQTComp' || fail "no usage"
printf 'a tag\n%%\n* starred\n' | "$bin/jqt-import" | grep -q '^ \* starred' ||
  fail "jqt-import did not escape a star line"
"$bin/jqt-edit" --help | grep -q 'jqt-edit' || fail "jqt-edit gives no usage"
echo "package-test: $(basename "$deb") installs and runs (depends: $depends)"
