#!/bin/bash
# shellcheck disable=SC2317  # the predicates are called through check
# Builds the Debian package from a build tree of its own, as `make package` does, so that nothing
# is written into the build tree that other tests run from. Checks what lintian and the
# AppStream validator say, extracts the package into a fresh root, checks its layout, and encodes
# a clip with the extracted program.
# Usage: tst_Package.sh CMAKE SOURCE_DIR VERSION DRIVE_LIBRARY [JOBS]
usage='usage: tst_Package.sh CMAKE SOURCE_DIR VERSION DRIVE_LIBRARY [JOBS]'
cmake=${1:?$usage} version=${3:?$usage} drive=${4:?$usage} jobs=${5:-2}
source=$(cd "${2:?$usage}" && pwd -P) || exit 2
work=$(mktemp -d) || exit 2
trap 'rm -rf -- "$work"' EXIT

# shellcheck source=lib/check.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/check.sh"
# shellcheck source=lib/installed_tree.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/installed_tree.sh"

build=$work/build
if ! { "$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
  "$cmake" --build "$build" -j "$jobs" --target package; } >"$work/package.log" 2>&1; then
  cat "$work/package.log" >&2
  echo "FAIL: the package did not build" >&2
  exit 1
fi
deb=$build/reelpress_${version}_$(dpkg --print-architecture).deb
if [[ ! -f $deb ]]; then
  echo "FAIL: no $(basename -- "$deb"); the build made:" "$build"/*.deb >&2
  exit 1
fi

# --- what the package says of itself
field() { dpkg-deb --field "$deb" "$1"; }
check "the package is named reelpress (is $(field Package))" test "$(field Package)" = reelpress
check "the package has the project's version (has $(field Version))" \
  test "$(field Version)" = "$version"
depends=$(field Depends)
for dependency in ffmpeg x264 libqt6widgets6 libc6; do
  check "it depends on $dependency (Depends: $depends)" \
    grep -q -E "(^|, )$dependency( |,|$)" <<<"$depends"
done
if lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  check "lintian finds no error and no warning" true
else
  check "lintian finds no error and no warning" false
  grep -v '^running with root privileges' "$work/lintian.log" >&2
fi

# --- its layout
root=$work/root
dpkg-deb -x "$deb" "$root" || exit 1
only_usr() { [[ $(find "$root" -mindepth 1 -maxdepth 1) == "$root/usr" ]]; }
check "everything it holds is under /usr" only_usr
check_installed_layout "$root/usr" "$build"
# Where the link leads once the package is installed.
installed_target() { # LINK, as a path in the package
  local target
  target=$(readlink -- "$root$1") || return 1
  [[ $target == /* ]] || target=$(dirname -- "$1")/$target
  realpath -m -s -- "$target"
}
link=/usr/libexec/reelpress/ffmpeg
check "the resource folder's ffmpeg links to Debian's (leads to $(installed_target "$link"))" \
  test "$(installed_target "$link")" = /usr/bin/ffmpeg

metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
check "it holds one AppStream metainfo file (holds ${#metainfo[@]})" test "${#metainfo[@]}" = 1
if appstreamcli validate --no-net "${metainfo[0]}" >"$work/appstream.log" 2>&1; then
  check "appstreamcli validate accepts the metainfo" true
else
  check "appstreamcli validate accepts the metainfo" false
  cat "$work/appstream.log" >&2
fi
for element in '<summary>' '<description>' '<screenshot type="default">' '<content_rating '; do
  check "the metainfo has $element" grep -q -F -- "$element" "${metainfo[0]}"
done
check "the metainfo has a German summary" grep -q -F '<summary xml:lang="de">' "${metainfo[0]}"
entry=$root/usr/share/applications/reelpress.desktop
for key in 'Name[de]' 'GenericName[de]' 'Comment[de]'; do
  check "the desktop entry has $key" grep -q -F -- "$key=" "$entry"
done
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "${metainfo[0]}")
check "the metainfo launches the packaged desktop entry (${launchable:-none})" \
  test -n "$launchable" -a -f "$root/usr/share/applications/$launchable"

# --- Open With: the file manager offers the program for the video types ffmpeg reads
entry=$root/usr/share/applications/reelpress.desktop
check "the desktop entry passes desktop-file-validate" desktop-file-validate "$entry"
check "the desktop entry hands the chosen files over (Exec=$(sed -n 's/^Exec=//p' "$entry"))" \
  grep -q -x 'Exec=reelpress %F' "$entry"
mime_types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort)
for type in video/mp4 video/quicktime video/x-matroska video/webm video/x-msvideo video/mpeg \
  video/mp2t video/x-flv video/3gpp video/ogg; do
  check "the desktop entry opens $type" grep -q -x -F -- "$type" <<<"$mime_types"
done
# A type the MIME database does not know would never match a file.
known_type() { grep -q -x -F -- "$1" /usr/share/mime/types || grep -q "^$1 " /usr/share/mime/aliases; }
while IFS= read -r type; do
  check "$type is a type of the MIME database" known_type "$type"
done <<<"$mime_types"
media_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "${metainfo[0]}" | sort)
check "the metainfo provides the desktop entry's types as mediatype" \
  test "$media_types" = "$mime_types"

doc=$root/usr/share/doc/reelpress
check "it holds a copyright file" test -s "$doc/copyright"
top=$(gzip -dc "$doc/changelog.gz" 2>/dev/null | head -n 1)
check "its changelog starts at this version ($top)" grep -q -F "reelpress ($version)" <<<"$top"
check "it holds a manual page" test -f "$root/usr/share/man/man1/reelpress.1.gz"

# --- the extracted program encodes. Its ffmpeg link leads outside the root, so inside the root
# alone it is pointed at the system's ffmpeg.
ln -sfn /usr/bin/ffmpeg "$root$link" || exit 2
use_fresh_home || exit 2
encode_through_window "$root/usr" "$drive"
check_window_in_german "$root/usr" "$drive"

report
