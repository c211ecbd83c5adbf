#!/usr/bin/env bash
# Builds the Debian packages with CPack (sitequill-cli with the commands, sitequill with the
# window), checks them with lintian, installs them with dpkg into a scratch root, checks their
# files, dependencies, hardening, manual pages, desktop entry and AppStream data, runs the programs on a
# terminal without a display, starts the installed program under its
# own Xvfb from the desktop entry's command line in a fresh home folder, checks that the
# installed program finds its help page, and removes the package again.
# Usage: DebPackageTest.sh BUILD_DIR SOURCE_DIR VERSION HELPPAGE_PROBE
set -euo pipefail
# dpkg looks for ldconfig and start-stop-daemon, which an ordinary user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin

build=$1
source=$2
version=$3
probe=$4

tmp=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- the packages: sitequill-cli (the commands) and sitequill (the window), from one build
cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
cli_deb=$tmp/pkg/sitequill-cli_${version}_$arch.deb
deb=$tmp/pkg/sitequill_${version}_$arch.deb
for d in "$cli_deb" "$deb"; do
  [ -f "$d" ] || { ls "$tmp/pkg"; fail "no package $d"; }
  echo "package: $(basename "$d"), $(stat -c %s "$d") bytes"
done
[ "$(find "$tmp/pkg" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] || { ls "$tmp/pkg"; fail "not two packages"; }

field() { dpkg-deb -f "$1" "$2"; }
# "name" or "name (...)" among the comma-separated items of a dependency field
has_dep() { [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]; }
for d in "$cli_deb" "$deb"; do
  [ "$(field "$d" Version)" = "$version" ] || fail "version $(field "$d" Version)"
  [ "$(field "$d" Section)" = web ] || fail "section $(field "$d" Section)"
  # Debian policy: the maintainer's name and an address in angle brackets.
  [[ "$(field "$d" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "no maintainer with an address"
  [ "$(field "$d" Description | wc -l)" -ge 2 ] || fail "no long description"
  # Debian's tools show descriptions on 80 columns.
  [ "$(field "$d" Description | awk 'length > 79' | wc -l)" -eq 0 ] || fail "description lines over 79 columns"
  [ -z "$(field "$d" Recommends)" ] || fail "$(basename "$d") recommends $(field "$d" Recommends)"
done
[ "$(field "$cli_deb" Package)" = sitequill-cli ] || fail "package name $(field "$cli_deb" Package)"
[ "$(field "$deb" Package)" = sitequill ] || fail "package name $(field "$deb" Package)"
[ "$(field "$cli_deb" Description | head -n1)" != "$(field "$deb" Description | head -n1)" ] ||
  fail "both packages have one synopsis"

cli_depends=$(field "$cli_deb" Depends)
depends=$(field "$deb" Depends)
has_dep "$depends" "sitequill-cli (= $version)" || fail "sitequill does not depend on its sitequill-cli: $depends"
for wanted in libwxgtk3.2-1 libwxbase3.2-1 xdg-utils; do
  has_dep "$depends" "$wanted" || fail "Depends lacks $wanted: $depends"
done
for wanted in libcurl4 libxml2 libstdc++6 libc6; do
  has_dep "$cli_depends" "$wanted" || fail "sitequill-cli's Depends lacks $wanted: $cli_depends"
done
# The commands need no desktop: no toolkit, no X library, no desktop tools.
for item in $(echo "$cli_depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  case $item in
    libxml2) ;;
    *gtk* | *wx* | libx* | libsm* | libice* | libatk* | libgdk* | libpango* | libcairo* | xdg-*)
      fail "sitequill-cli depends on $item: $cli_depends" ;;
  esac
done

# Every file in each package, nothing more; each package's documents under its own name.
list_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
list_files "$cli_deb" >"$tmp/files"
sort >"$tmp/expected" <<'EOF2'
./usr/bin/sitequill-check
./usr/bin/sitequill-tests
./usr/share/doc/sitequill-cli/changelog.gz
./usr/share/doc/sitequill-cli/copyright
./usr/share/doc/sitequill-cli/examples/crontab
./usr/share/doc/sitequill-cli/examples/sitequill-check.service
./usr/share/doc/sitequill-cli/examples/sitequill-check.timer
./usr/share/man/man1/sitequill-check.1.gz
./usr/share/man/man1/sitequill-tests.1.gz
./usr/share/man/man5/sitequill-history.5.gz
./usr/share/man/man5/sq.dat.5.gz
./usr/share/sitequill/samples/Footer.htm
./usr/share/sitequill/samples/Header.htm
EOF2
diff -u "$tmp/expected" "$tmp/files" || fail "file list of sitequill-cli"
list_files "$deb" >"$tmp/files"
sort >"$tmp/expected" <<'EOF2'
./usr/bin/sitequill
./usr/libexec/sitequill/sitequill-desktop
./usr/share/applications/sitequill.desktop
./usr/share/doc/sitequill/changelog.gz
./usr/share/doc/sitequill/copyright
./usr/share/icons/hicolor/16x16/apps/sitequill.png
./usr/share/icons/hicolor/32x32/apps/sitequill.png
./usr/share/icons/hicolor/48x48/apps/sitequill.png
./usr/share/icons/hicolor/128x128/apps/sitequill.png
./usr/share/man/man1/sitequill.1.gz
./usr/share/metainfo/org.example.sitequill.metainfo.xml
./usr/share/sitequill/help/index.html
EOF2
diff -u "$tmp/expected" "$tmp/files" || fail "file list of sitequill"

# --- Debian's own checks: lintian with its pedantic, informational and experimental tags shows
# no error and no warning, and only the tags below, each kept on purpose:
# - the help page and the sample fragments are HTML the programs read at run time, so they stay
#   out of /usr/share/doc, which minimal systems and container images leave out;
# - lintian reads words in the programs' packed string data and in the code's immediate values
#   ("characte", "nam", "UNKNOW"): pieces of longer words, not words of the programs' texts;
# - the launcher names "$prefix/bin/sitequill", which lintian takes for a path under /bin.
lintian --no-cfg -I -E --pedantic "$cli_deb" "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" ||
  { cat "$tmp/lintian.log" "$tmp/lintian.err"; fail "lintian"; }
grep -Ev '^(I: sitequill: package-contains-documentation-outside-usr-share-doc \[usr/share/sitequill/help/index\.html\]|I: sitequill-cli: package-contains-documentation-outside-usr-share-doc \[usr/share/sitequill/samples/(Header|Footer)\.htm\]|I: sitequill(-cli)?: spelling-error-in-binary [A-Za-z]+ [A-Za-z]+ \[usr/bin/sitequill(-check|-tests)?\]|X: sitequill: bin-sbin-mismatch bin/sitequill -> usr/bin/sitequill \[usr/libexec/sitequill/sitequill-desktop\])$' \
  "$tmp/lintian.log" >"$tmp/lintian.left" || true
[ ! -s "$tmp/lintian.left" ] || { cat "$tmp/lintian.log"; fail "lintian: $(cat "$tmp/lintian.left")"; }
grep -q '^I: sitequill: package-contains-documentation-outside' "$tmp/lintian.log" ||
  { cat "$tmp/lintian.log" "$tmp/lintian.err"; fail "lintian showed not even the kept tags"; }

# --- install into a scratch root. Its package database holds this machine's copies of the
# packages the packages depend on, so dpkg checks that each dependency names a real package in
# a version that satisfies it. dpkg wants root for that even in a root of the user's own, so an
# ordinary user runs it under fakeroot.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/available"
for p in $(echo "$cli_depends, $depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' ' | sort -u); do
  [ "$p" != sitequill-cli ] || continue
  dpkg-query -s "$p" >>"$root/var/lib/dpkg/status" || fail "dependency $p not installed here"
  echo >>"$root/var/lib/dpkg/status"
done
# The window's package alone is refused: it needs the commands' package.
"${as_root[@]}" dpkg --root="$root" -i "$deb" >"$tmp/dpkg.log" 2>&1 && fail "sitequill installed without sitequill-cli"
grep -q 'sitequill-cli' "$tmp/dpkg.log" || { cat "$tmp/dpkg.log"; fail "dpkg did not name sitequill-cli"; }
"${as_root[@]}" dpkg --root="$root" -P sitequill >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -P of the half-installed sitequill"; }
"${as_root[@]}" dpkg --root="$root" -i "$cli_deb" "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i"; }

# Every library a program needs comes from a package its own package depends on.
check_libs() {
  local deps=$1 lib owners found o
  shift
  for lib in $(objdump -p "$@" | awk '$1 == "NEEDED" { print $2 }' | sort -u); do
    owners=$(dpkg-query -S "*/$lib" 2>/dev/null | sed 's/: [^ ]*$//; s/:[a-z0-9]*//g; s/,/ /g') || fail "no package has $lib"
    found=
    for o in $owners; do
      has_dep "$deps" "$o" && found=1
    done
    [ -n "$found" ] || fail "$lib comes from $owners, not in Depends: $deps"
  done
}
check_libs "$cli_depends" "$root/usr/bin/sitequill-check" "$root/usr/bin/sitequill-tests"
check_libs "$depends" "$root/usr/bin/sitequill"

# Built with the hardening Debian's packages have, and stripped of the compiler's notes. Each
# listing is read whole first: with pipefail, grep -q leaving early would fail the pipe.
for program in sitequill sitequill-check sitequill-tests; do
  bin=$root/usr/bin/$program
  header=$(readelf -hW "$bin")
  dynamic=$(readelf -dW "$bin")
  segments=$(readelf -lW "$bin")
  symbols=$(readelf --dyn-syms -W "$bin")
  sections=$(readelf -SW "$bin")
  [[ "$header" =~ Type:\ +DYN ]] || fail "$program is not position-independent"
  [[ "$dynamic" == *BIND_NOW* ]] || fail "$program is not linked with -z now"
  [[ "$segments" == *GNU_RELRO* ]] || fail "$program has no read-only relocations"
  [[ "$symbols" == *__stack_chk_fail* ]] || fail "$program has no stack protector"
  [[ "$symbols" =~ __[a-z]+_chk@ ]] || fail "$program calls no fortified function"
  [[ "$sections" =~ \ \.(comment|note|symtab)\  ]] && fail "$program keeps .comment, .note or its symbols"
done

# --- the programs on a terminal, without a display
objdump -p "$root/usr/bin/sitequill-check" | grep -Eq 'NEEDED +lib(wx|gtk|gdk|X11)' &&
  fail "sitequill-check links a window library"
objdump -p "$root/usr/bin/sitequill-tests" | grep -Eq 'NEEDED +lib(wx|gtk|gdk|X11)' &&
  fail "sitequill-tests links a window library"
for program in sitequill sitequill-check sitequill-tests; do
  out=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/$program" --version) || fail "$program --version"
  [ "$out" = "$program $version" ] || fail "$program --version says: $out"
  env -i PATH=/usr/bin:/bin "$root/usr/bin/$program" --help | grep -q "^Usage: $program" ||
    fail "$program --help"
  gzip -t "$root/usr/share/man/man1/$program.1.gz" || fail "manual page of $program"
  if command -v man >/dev/null; then
    man_out=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" 2>&1) ||
      fail "man $program"
    [[ "$man_out" == *"$program"* ]] || fail "manual page of $program: $man_out"
  fi
done
# The check command runs an empty catalogue in a folder of its own, creating the fragments.
mkdir -p "$tmp/checks"
: >"$tmp/checks/sq.dat"
(cd "$tmp/checks" && env -i PATH=/usr/bin:/bin "$root/usr/bin/sitequill-check" --quiet) >"$tmp/check.log" 2>&1 ||
  { cat "$tmp/check.log"; fail "sitequill-check on an empty catalogue"; }
[ -f "$tmp/checks/Header.htm" ] && [ -f "$tmp/checks/report.htm" ] || fail "sitequill-check wrote no report"
[ ! -s "$tmp/checks/sq.dat" ] || fail "sitequill-check changed sq.dat"
# The catalogue's manual page; tests made from the shell are the window's bytes.
gzip -t "$root/usr/share/man/man5/sq.dat.5.gz" || fail "manual page of sq.dat"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man5/sq.dat.5.gz" 2>&1 | grep -q 'CREATOR=SITEQUILL 1.0' ||
    fail "man sq.dat"
fi
mkdir -p "$tmp/shell"
env -i PATH=/usr/bin:/bin "$root/usr/bin/sitequill-tests" -C "$tmp/shell" add Kept "" >/dev/null ||
  fail "sitequill-tests add"
printf 'CREATOR=SITEQUILL 1.0\r\nTITLE=Kept\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n' >"$tmp/made"
cmp "$tmp/made" "$tmp/shell/sq.dat" || fail "sitequill-tests wrote: $(od -c "$tmp/shell/sq.dat")"
# init takes the samples the package installed beside the program.
env -i PATH=/usr/bin:/bin "$root/usr/bin/sitequill-tests" init "$tmp/init" >/dev/null || fail "sitequill-tests init"
for f in Header.htm Footer.htm; do
  cmp "$root/usr/share/sitequill/samples/$f" "$tmp/init/$f" || fail "sitequill-tests init made another $f"
done
[ -f "$tmp/init/sq.dat" ] && [ ! -s "$tmp/init/sq.dat" ] || fail "sitequill-tests init made no empty sq.dat"

# --- desktop entry and AppStream data
desktop=$root/usr/share/applications/sitequill.desktop
desktop-file-validate "$desktop" >"$tmp/validate.log" 2>&1 || { cat "$tmp/validate.log"; fail "desktop-file-validate"; }
if [ -s "$tmp/validate.log" ]; then
  cat "$tmp/validate.log"
  fail "desktop-file-validate complains"
fi
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.sitequill.metainfo.xml" ||
  fail "appstreamcli validate"
# One main category, so that menus show the entry once.
grep -qx 'Categories=Development;WebDevelopment;' "$desktop" || fail "categories"
grep -qx 'Icon=sitequill' "$desktop" || fail "icon"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[[ "$exec_line" =~ ^/[^\ %\"]+$ ]] || fail "Exec is not a plain absolute path: $exec_line"

# --- the installed program finds its help page beside itself, not in the source tree
cp "$probe" "$root/usr/bin/probe"
help=$("$root/usr/bin/probe")
rm "$root/usr/bin/probe"
[ "$help" = "$root/usr/share/sitequill/help/index.html" ] || fail "installed help page: $help"
help=$("$probe")
[ "$help" = "$source/res/help/index.html" ] || fail "help page from the build tree: $help"

# --- start the installed program on a display of its own
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 100); do
  if [ -s "$tmp/display" ]; then
    display=:$(head -n1 "$tmp/display")
    # Asked as the program will ask: no X authority of the run's own display, so another X
    # server that took this display number would not answer.
    kill -0 "$xvfb_pid" 2>/dev/null &&
      env -i PATH=/usr/bin:/bin xwininfo -display "$display" -root >/dev/null 2>&1 && break
  fi
  display=
  sleep 0.1
done
[ -n "$display" ] || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }

# Starts "$@" in the folder $1 with the home folder $2 and the clean environment of a desktop
# session, waits until the main window is on the display and checks the program's working
# folder ($3); then ends it.
start_and_check() {
  local from=$1 home=$2 folder=$3
  shift 3
  (cd "$from" && exec env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" "$@") \
    >"$tmp/app.log" 2>&1 &
  app_pid=$!
  local shown= tree=
  for _ in $(seq 150); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      cat "$tmp/app.log"
      kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log"; echo "Xvfb on $display has ended"; }
      fail "program ended: $*"
    fi
    # The tree is read whole first: with pipefail, grep -q leaving early would fail the pipe.
    tree=$(env -i PATH=/usr/bin:/bin xwininfo -display "$display" -root -tree 2>/dev/null) || tree=
    # The caption ("Sitequill", or "Sitequill from <site>") and the class the task switcher shows.
    if [[ "$tree" == *'"Sitequill'*'": ("sitequill" "Sitequill")'* ]]; then
      shown=1
      break
    fi
    sleep 0.1
  done
  [ -n "$shown" ] || { cat "$tmp/app.log"; fail "no main window: $*"; }
  [ "$(readlink "/proc/$app_pid/exe")" = "$root/usr/bin/sitequill" ] ||
    fail "running $(readlink "/proc/$app_pid/exe")"
  [ "$(readlink "/proc/$app_pid/cwd")" = "$folder" ] ||
    fail "working folder $(readlink "/proc/$app_pid/cwd"), not $folder"
  kill -TERM "$app_pid"
  for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "program did not end on SIGTERM"
  wait "$app_pid" || true
  app_pid=
}
samples=$root/usr/share/sitequill/samples

# From the desktop entry, with a documents folder: Sitequill is created in it, with the samples.
home=$tmp/home1
mkdir -p "$home/.config" "$home/Papers"
echo 'XDG_DOCUMENTS_DIR="$HOME/Papers"' >"$home/.config/user-dirs.dirs"
# The folder the menu entry will use, said before it exists, and not made by saying it.
said=$(env -i HOME="$home" PATH=/usr/bin:/bin "$root/usr/bin/sitequill" --print-folder) ||
  fail "sitequill --print-folder"
[ "$said" = "$home/Papers/Sitequill" ] || fail "sitequill --print-folder says $said"
[ ! -e "$home/Papers/Sitequill" ] || fail "sitequill --print-folder made the folder"
start_and_check / "$home" "$home/Papers/Sitequill" "$root$exec_line"
cmp "$samples/Header.htm" "$home/Papers/Sitequill/Header.htm" || fail "sample header"
cmp "$samples/Footer.htm" "$home/Papers/Sitequill/Footer.htm" || fail "sample footer"

# Without a documents folder it is ~/Sitequill; a fragment of the user's own is kept.
home=$tmp/home2
mkdir -p "$home/Sitequill"
echo '<p>mine</p>' >"$home/Sitequill/Header.htm"
[ "$(env -i HOME="$home" PATH=/usr/bin:/bin "$root/usr/bin/sitequill" --print-folder)" = "$home/Sitequill" ] ||
  fail "sitequill --print-folder without a documents folder"
start_and_check / "$home" "$home/Sitequill" "$root$exec_line"
[ "$(cat "$home/Sitequill/Header.htm")" = '<p>mine</p>' ] || fail "the user's header was replaced"
cmp "$samples/Footer.htm" "$home/Sitequill/Footer.htm" || fail "missing footer not copied"

# From a terminal the program works in the terminal's folder and copies nothing there.
# Its catalogue has LF line ends, which only a save turns into CR LF: SIGTERM closes the
# window as the close box does, and the catalogue is saved.
mkdir -p "$tmp/terminal"
printf 'TITLE=Kept\n' >"$tmp/terminal/sq.dat"
start_and_check "$tmp/terminal" "$tmp/home3" "$tmp/terminal" "$root/usr/bin/sitequill"
printf 'CREATOR=SITEQUILL 1.0\r\nTITLE=Kept\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n' >"$tmp/saved"
cmp "$tmp/saved" "$tmp/terminal/sq.dat" || fail "sq.dat not saved on SIGTERM: $(od -c "$tmp/terminal/sq.dat")"
[ ! -e "$tmp/home3/Sitequill" ] && [ ! -e "$tmp/terminal/Header.htm" ] ||
  fail "started from a terminal, the program made a working folder"

# --- removing the packages removes every file they installed
"${as_root[@]}" dpkg --root="$root" -P sitequill sitequill-cli >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -P"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var/lib \
  -not -path ./var)
[ -z "$left" ] || fail "left after removal: $left"

echo "package test passed"
