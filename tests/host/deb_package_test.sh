#!/usr/bin/env bash
# The .deb: CPack builds it from the build tree; Debian's own checker finds nothing to say about it;
# it unpacks into a scratch root, its files are where a desktop and a software centre look for them
# and pass their validators, its program finds libApp.so in the program's private folder through its
# run path alone, and the unpacked program starts, shows the discovery screen and ends when its window
# closes.
#   deb_package_test.sh BUILD_DIR ORVA_INSTALLER_TEST
set -euo pipefail
build=$1
smoke=$2

for tool in cpack dpkg-deb dpkg-shlibdeps ldd readelf lintian appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is missing (bash tools/setup.sh --tests installs it)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb, got: ${debs[*]}"; fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# The dependencies come from the libraries linked, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
versioned=$(tr ',' '\n' <<<"$depends" | sed -n 's/^ *\(\S*\) (>= .*)$/\1/p')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6; do
    grep -qxF "$package" <<<"$versioned" || fail "Depends lacks $package with its version"
done
[ "$(dpkg-deb -f "$deb" Package)" = orva-installer ] || fail "package name"

# Every dependency can be had from this system's archive (Debian 12 here) in the version asked for.
if command -v apt-cache >/dev/null; then
    while read -r name required; do
        candidate=$(apt-cache policy "$name" | sed -n 's/^ *Candidate: //p')
        if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then fail "no package $name in the archive"; fi
        [ -z "$required" ] || dpkg --compare-versions "$candidate" ge "$required" ||
            fail "$name $candidate is older than the $required the package needs"
    done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *\(\S*\)\( (>= \(.*\))\)\{0,1\}$/\1 \3/')
fi

# Debian's checker: no error and no warning.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
cat "$work/lintian.log"

# The library is the program's own: nothing for ldconfig to do, so no maintainer scripts at all.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(^|/)(pre|post)(inst|rm)$' || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/orva_installer usr/lib/orva-installer/libApp.so \
    usr/share/applications/orva-installer.desktop usr/share/icons/hicolor/scalable/apps/orva-installer.svg \
    usr/share/metainfo/org.orva.installer.metainfo.xml usr/share/man/man1/orva_installer.1.gz \
    usr/share/doc/orva-installer/copyright usr/share/doc/orva-installer/changelog.gz; do
    [ -f "$root/$file" ] || fail "the package lacks /$file"
done
others=$(find "$root" -name 'libApp.so*' ! -path "$root/usr/lib/orva-installer/*")
[ -z "$others" ] || fail "libApp.so outside its private folder: $others"

desktop=$root/usr/share/applications/orva-installer.desktop
grep -qx 'Exec=orva_installer' "$desktop" || fail "the desktop entry does not start /usr/bin/orva_installer"
grep -qx 'Icon=orva-installer' "$desktop" || fail "the desktop entry does not name the icon"
desktop-file-validate "$desktop" || fail "desktop-file-validate found faults in the desktop entry"
metainfo=$root/usr/share/metainfo/org.orva.installer.metainfo.xml
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli found faults in the metainfo"
grep -qF '<launchable type="desktop-id">orva-installer.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not name the desktop entry"

# The manual page names the options the program answers.
manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/orva_installer.1.gz" 2>&1)
for option in --help --version; do
    grep -qF -- "$option" <<<"$manual" || fail "the manual page does not list $option"
done

# libApp.so is found in its private folder through the run path alone, not through the environment.
runpath=$(readelf -d "$root/usr/bin/orva_installer" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ "$runpath" = "\$ORIGIN/../lib/orva-installer" ] || fail "the program's run path is '$runpath'"
resolved=$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/orva_installer" | sed -n 's/^\s*libApp\.so => \(\S*\) .*/\1/p')
[ -n "$resolved" ] || fail "libApp.so is not found: $(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/orva_installer")"
[ "$(realpath "$resolved")" = "$(realpath "$root/usr/lib/orva-installer/libApp.so")" ] ||
    fail "libApp.so resolved to $resolved, not to the package's own"
echo "libApp.so => $resolved"

# The unpacked program answers without a display, with the package's version.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH "$root/usr/bin/orva_installer" --version)
[ "$version" = "ORVA Installer $(dpkg-deb -f "$deb" Version)" ] || fail "--version printed '$version'"

ORVA_TEST_PROGRAM=$root/usr/bin/orva_installer "$smoke" "opensTheDiscoveryScreenAndEndsWhenItsWindowCloses:large screen"
