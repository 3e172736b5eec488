#!/usr/bin/env bash
# Builds the Debian package afresh in build/package (the programs only,
# `cmake --workflow --preset package`), says how long that took, checks it
# with lintian (any error or warning fails), unpacks it into a temporary
# root and runs what it installed: the programs on the installed sample
# library, the scripts, the man pages through the linters, the bash
# completion. Needs cmake, dpkg-dev, lintian, mandoc and groff
# (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
fail() { echo "package-test: $*" >&2; exit 1; }

rm -rf "$build"
start=$(date +%s%N)
cmake --workflow --preset package >package.log 2>&1 ||
  { cat package.log >&2; rm -f package.log; fail "the package was not built"; }
elapsed=$((($(date +%s%N) - start) / 1000000))
mv package.log "$build/package.log"
printf 'package-test: built the package from a fresh build directory in %d.%03d s\n' \
  $((elapsed / 1000)) $((elapsed % 1000))
[ ! -e "$build/tests" ] || fail "the package build built the tests"
deb=$(ls "$build"/jqt_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Every tag lintian finds is shown; an error or a warning fails the run.
lintian_output=$(lintian --pedantic --display-info "$deb" 2>&1 |
  grep -v '^running with root privileges is not recommended!$' || true)
echo "package-test: lintian --pedantic --display-info $(basename "$deb"):"
printf '%s\n' "${lintian_output:-(nothing)}" | sed 's/^/  /'
if grep -q '^[EW]: ' <<<"$lintian_output"; then
  fail "lintian found errors or warnings"
fi

# The package loads the system's C++ runtime rather than carrying a copy
# of it, so that the runtime's fixes reach the programs: it depends on the
# C library and the C++ runtime, and on nothing else.
depends=$(dpkg-deb -f "$deb" Depends)
IFS=',' read -ra packages <<<"$depends"
for package in "${packages[@]}"; do
  case $(echo $package) in
    libc6\ * | libc6 | libstdc++6* | libgcc-s1*) ;;
    *) fail "unexpected dependency: $package (all: $depends)" ;;
  esac
done
[[ $depends == *libstdc++6* ]] ||
  fail "does not depend on the C++ runtime, so it carries a copy: $depends"
[ "$(dpkg-deb -f "$deb" Section)" = mail ] || fail "not in section mail"

dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/jqt
for file in usr/bin/JQT usr/bin/JQTComp usr/bin/jqt-edit usr/bin/jqt-find \
    usr/bin/jqt-import usr/bin/jqt-add usr/share/man/man1/jqt-find.1.gz \
    usr/share/man/man1/jqt-add.1.gz \
    usr/share/man/man1/JQT.1.gz usr/share/man/man1/JQTComp.1.gz \
    usr/share/man/man1/jqt-edit.1.gz usr/share/man/man1/jqt-import.1.gz \
    usr/share/man/man5/JQT.5.gz usr/share/doc/jqt/README.md \
    usr/share/doc/jqt/JQT.SRC usr/share/doc/jqt/JQH.SRC \
    usr/share/doc/jqt/JQT.IN usr/share/doc/jqt/copyright \
    usr/share/doc/jqt/changelog.Debian.gz; do
  [ -e "$root/$file" ] || fail "$file not installed"
done

# The copyright file carries the licence of LICENSE word for word.
licence_words=$(sed -n '/^Permission/,$p' LICENSE | tr -s ' \n' ' ')
copyright_words=$(sed -n '/^ Permission/,$p' "$doc/copyright" |
  sed 's/^ \.$//; s/^ //' | tr -s ' \n' ' ')
[ "$licence_words" = "$copyright_words" ] ||
  fail "the copyright file does not carry LICENSE's licence"
# The changelog's latest entry is the package's version.
version=$(dpkg-deb -f "$deb" Version)
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^jqt ($version) " ||
  fail "changelog.Debian.gz does not begin with version $version"
# Compressed as Debian's tools do (gzip -9n): compressing the text again
# so gives the same bytes.
for file in "$doc/changelog.Debian.gz" "$root"/usr/share/man/man[15]/*; do
  zcat "$file" | gzip -9n | cmp -s - "$file" ||
    fail "${file#"$root"} is not compressed with gzip -9n"
done
# The README is true of the installed system: no part about the source
# tree, the sample files named where they are.
if grep -n 'scripts/\|<!--\|-->' "$doc/README.md"; then
  fail "the installed README names what is not installed"
fi
grep -q 'cp /usr/share/doc/jqt/JQT.SRC' "$doc/README.md" ||
  fail "the installed README does not say where the sample library is"

# Every compiled program: hardened as Debian builds them, stripped. The
# C library's checked calls show only where a size is known when the call
# is compiled, so that every part was compiled for them is read from the
# build's flags.
for flags in "$build"/CMakeFiles/*.dir/flags.make; do
  grep -q -- '-D_FORTIFY_SOURCE=2' "$flags" ||
    fail "$(basename "$(dirname "$flags")" .dir) was not built fortified"
done
for program in "$root"/usr/bin/*; do
  name=${program##*/}
  [ "$(head -c 4 "$program" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  readelf -h "$program" | grep -q 'Type:.*DYN' || fail "$name is not PIE"
  readelf -l "$program" | grep -q GNU_RELRO || fail "$name has no RELRO"
  readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "$name binds lazily"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  sections=$(readelf -S -W "$program")
  ! grep -q ' \.symtab\| \.comment' <<<"$sections" || fail "$name is not stripped"
done

# Each page is linted under its own name: mandoc checks the section in the
# name against the page's, so a copy must keep the name. groff lints for a
# terminal, where man shows a page: a page may name a character (the
# square, U+25A0) that only a terminal's output has.
mkdir "$root/lint"
for page in "$root"/usr/share/man/man[15]/*; do
  copy=$root/lint/$(basename "$page" .gz)
  zcat -f "$page" > "$copy"
  lint=$(mandoc -Tlint -W warning "$copy" 2>&1) ||
    fail "mandoc: ${page#"$root"}: $lint"
  lint=$(groff -man -Tutf8 -ww -z "$copy" 2>&1)
  [ -z "$lint" ] || fail "groff: ${page#"$root"}: $lint"
done

# The installed programs, on a copy of the installed sample library.
bin=$root/usr/bin
work=$root/work
mkdir "$work"
cp "$doc"/JQT.SRC "$doc"/JQT.IN "$work"
(cd "$work" && "$bin/JQTComp" >/dev/null 2>&1) || fail "JQTComp failed"
[ -s "$work/JQT.TAG" ] || fail "JQTComp wrote no index"
(cd "$work" && "$bin/JQT" Q >/dev/null) ||
  fail "JQT failed"
grep -q '^JQT ' "$work/JQT.IN" || fail "JQT put no tag into the sample message"
tagged=$(printf 'To: someone\n\n#JQT\n' | "$bin/JQT" Q P="$work/" - 2>/dev/null) ||
  fail "JQT failed in filter mode"
grep -q '^JQT ' <<<"$tagged" || fail "JQT put no tag into a message in filter mode"
for program in JQT JQTComp jqt-find jqt-add jqt-import; do
  expected="JQT Tagline System $(dpkg-deb -f "$deb" Version | cut -d- -f1)
Copyright (c) 2026 The JQT Tagline System authors; MIT License."
  [ "$("$bin/$program" --version)" = "$expected" ] ||
    fail "$program --version does not give the version and the licence"
done
"$bin/JQTComp" --help | grep -q '^Usage: JQTComp' || fail "no usage"
printf 'a tag\n%%\n* starred\n' | "$bin/jqt-import" | grep -q '^ \* starred' ||
  fail "jqt-import did not escape a star line"
"$bin/jqt-edit" --help | grep -q 'jqt-edit' || fail "jqt-edit gives no usage"
[ "$("$bin/jqt-find" -c -P "$work" .)" -gt 0 ] 2>/dev/null ||
  fail "jqt-find found no tag in the sample library"

# Bash completion: each command's file loads and sets up its command, and
# JQT P= completes to the directories (not the files) where it stands,
# whether or not bash breaks the word at the "=".
completions=$root/usr/share/bash-completion/completions
for command in JQT JQTComp jqt-edit jqt-find jqt-add jqt-import; do
  [ -f "$completions/$command" ] || fail "no bash completion for $command"
  bash -n "$completions/$command" || fail "$command's completion does not parse"
  bash -c 'source "$1" && complete -p "$2"' _ "$completions/$command" \
    "$command" >/dev/null || fail "$command's completion sets up no completion"
done
mkdir "$work/library" && touch "$work/letter"
replies=$(cd "$work" && bash -c '
  source "$1"
  function=$(complete -p JQT | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
  COMP_WORDS=(JQT P =) COMP_CWORD=2; COMPREPLY=()
  "$function" JQT "=" P; echo "broken: ${COMPREPLY[*]}"
  COMP_WORDS=(JQT P=) COMP_CWORD=1; COMPREPLY=()
  "$function" JQT "P=" JQT; echo "whole: ${COMPREPLY[*]}"
  COMP_WORDS=(JQT P = li) COMP_CWORD=3; COMPREPLY=()
  "$function" JQT li =; echo "begun: ${COMPREPLY[*]}"
' _ "$completions/JQT")
expected="broken: library/
whole: P=library/
begun: library/"
[ "$replies" = "$expected" ] ||
  fail "JQT P= completes to \"$replies\", not \"$expected\""

echo "package-test: $(basename "$deb") installs and runs (depends: $depends)"
