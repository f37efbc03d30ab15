#!/usr/bin/env bash
# Makes the Debian package from a built tree (CPack over the install rules,
# no build) in a temporary folder and checks it the way Debian's tools do:
#   checkpackage.sh <build folder> <source folder> <version>
# Ends with 77 (skipped) when one of the tools is missing; scripts/deps
# installs them all.
set -euo pipefail
build=$1
source=$2
version=$3

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian appstreamcli desktop-file-validate man; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
completion_framework=/usr/share/bash-completion/bash_completion
[ -f "$completion_framework" ] || missing+=(bash-completion)
if ((${#missing[@]})); then
    echo "skipped: missing ${missing[*]} (scripts/deps installs them)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The package, under the name Debian gives it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/out/melodrop_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
    ls "$work/out"
    echo "FAIL: no $(basename "$deb")"
    exit 1
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Its control fields; the dependencies are those dpkg-shlibdeps read from the
# binaries (the C library and Qt WebEngine among them), not a hand list.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = melodrop ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libqt5webenginecore5 libqt5webenginewidgets5 libqt5widgets5 libgumbo; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library"
done
[ "$(field Description | sed -n 2p)" != "" ] || fail "no long description"

# lintian: no error (warnings and notes are allowed).
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian reports errors (or did not run)"
fi
cat "$work/lintian.log"

# What the README's package section lists is in the package.
dpkg-deb --contents "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' >"$work/contents"
listed=$(awk '/^## Installing from the package/ { on = 1; next } /^## / { on = 0 }
              on && match($0, /^- `\/usr\/[^`]*`/) { print substr($0, 4, RLENGTH - 4) }' "$source/README.md")
[ -n "$listed" ] || fail "the README lists no package contents"
for path in $listed; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path (README)"
done

# Unpacked anywhere, the command runs (the render helper beside the program).
root="$work/root"
dpkg-deb -x "$deb" "$root"
[ -L "$root/usr/bin/melodrop" ] || fail "usr/bin/melodrop is not a link"
[ "$(readlink "$root/usr/bin/melodrop")" = ../lib/melodrop/melodrop ] ||
    fail "usr/bin/melodrop leads to $(readlink "$root/usr/bin/melodrop")"
[ -x "$root/usr/lib/melodrop/render" ] || fail "no render helper beside the program"
version_line=$("$root/usr/bin/melodrop" --version) || fail "--version failed"
[ "$version_line" = "Melodrop $version" ] || fail "--version says \"$version_line\", not \"Melodrop $version\""
help=$("$root/usr/bin/melodrop" --help) || fail "--help failed"
options=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[ -n "$options" ] || fail "--help names no option"
echo "--help names:" $options

# The manual page renders without a warning and covers every option of
# --help, the exit codes, files, environment and an example.
page="$root/usr/share/man/man1/melodrop.1.gz"
for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed ($locale)"
    [ -z "$warnings" ] || fail "man warns ($locale): $warnings"
done
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -qx "$heading" <<<"$text" || fail "the manual page has no $heading section"
done
grep -qF "Melodrop $version" <<<"$text" || fail "the manual page does not name version $version"
for option in $options; do
    grep -qF -- "$option" <<<"$text" || fail "the manual page lacks $option"
done

# The completion offers the options of --help, and a folder or count where
# an option takes one.
complete_words() {
    bash -c 'source "$1"; source "$2"; shift 2
             COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
             COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
             _melodrop melodrop "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
             printf "%s\n" "${COMPREPLY[@]}"' \
        complete "$completion_framework" "$root/usr/share/bash-completion/completions/melodrop" "$@"
}
offered=$(complete_words melodrop -- | sort -u)
[ "$offered" = "$options" ] || fail "the completion offers $(echo $offered), --help names $(echo $options)"
[ "$(complete_words melodrop --ve | sort | tr '\n' ' ')" = "--verbose --version " ] ||
    fail "melodrop --ve completes to $(complete_words melodrop --ve)"
[ "$(complete_words melodrop --download x --max-task '' | tr '\n' ' ')" = "1 2 3 4 5 6 7 8 " ] ||
    fail "--max-task completes to $(complete_words melodrop --download x --max-task '')"
mkdir -p "$work/cwd/songs" && touch "$work/cwd/song.txt"
[ "$(cd "$work/cwd" && complete_words melodrop --download x --save-folder '')" = songs ] ||
    fail "--save-folder completes to $(cd "$work/cwd" && complete_words melodrop --download x --save-folder '')"

# Desktop entry and AppStream metadata: valid, one id, this release.
entry=$(cd "$root/usr/share/applications" && ls)
[ "$entry" = example.corvanta.Melodrop.desktop ] || fail "desktop entries: $entry"
desktop-file-validate "$root/usr/share/applications/$entry" || fail "desktop-file-validate"
metainfo="$root/usr/share/metainfo/${entry%.desktop}.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo named after the desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qF "<id>${entry%.desktop}</id>" "$metainfo" || fail "the metainfo's id is not ${entry%.desktop}"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
