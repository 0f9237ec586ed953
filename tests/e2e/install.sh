#!/usr/bin/env bash
# Installs the built program into a fresh folder and checks what the desktop reads from it.
# usage: install.sh BUILD_DIR
set -euo pipefail
build=$1
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# A prefix with a space, a quote and a dollar sign: the entry's Exec must still name the program.
prefix=$top/'Quill box "1" $HOME'

fail() {
    echo "install: FAILED: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/org.example.quillbox.desktop
metainfo=$prefix/share/metainfo/org.example.quillbox.metainfo.xml

[[ -x $prefix/quillbox10 ]] || fail "no executable at the top of the program folder"
[[ ! -e $prefix/groups ]] || fail "the groups folder must appear only at first start"
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/quillbox.png
    [[ -f $icon ]] || fail "no ${size}-pixel icon"
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not $size by $size"
done
[[ -f $prefix/share/icons/hicolor/scalable/apps/quillbox.svg ]] || fail "no scalable icon"
[[ -f $prefix/share/doc/quillbox/COPYING.tahoma ]] || fail "the built-in font's licence"
grep -qx "StartupWMClass=Quillbox" "$entry" || fail "the entry cannot be matched to the windows"
# Exec unquoted as desktop entries are read: the value's escapes, then the quoting.
exec_path=$(python3 - "$entry" <<'PY'
import re, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), line[5:].rstrip("\n"))
        m = re.fullmatch(r'"((?:[^"\\`$]|\\["`$\\])*)"', value)
        print(re.sub(r"\\(.)", r"\1", m[1]).replace("%%", "%") if m else "UNQUOTED " + value)
PY
)
[[ $exec_path == "$prefix/quillbox10" ]] || fail "the entry's Exec gives '$exec_path', not the installed program"
grep -qx "Name=Quillbox" "$entry" || fail "the entry's name"
grep -qx "Comment=Electronic phone/address book" "$entry" || fail "the entry's comment"
grep -qx "Categories=Office;ContactManagement;Qt;" "$entry" || fail "the entry's categories"
grep -q '<release version="1.00"' "$metainfo" || fail "the metainfo's version"
grep -q '<summary>Electronic phone/address book</summary>' "$metainfo" || fail "the summary"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "the licence"

desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
echo "install: the installed folder validates"
