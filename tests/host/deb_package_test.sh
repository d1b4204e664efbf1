#!/usr/bin/env bash
# The .deb: CPack builds it from the build tree, it unpacks into a scratch root, its files are where a
# desktop looks for them, its program finds libApp.so in that root through its run path alone, and
# the unpacked program starts, shows the discovery screen and ends when its window closes.
#   deb_package_test.sh BUILD_DIR ORVA_INSTALLER_TEST
set -euo pipefail
build=$1
smoke=$2

for tool in cpack dpkg-deb dpkg-shlibdeps ldd; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (bash tools/setup.sh installs it)"; exit 77; }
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
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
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

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/orva_installer usr/lib/libApp.so usr/share/applications/orva-installer.desktop \
    usr/share/icons/hicolor/scalable/apps/orva-installer.svg; do
    [ -f "$root/$file" ] || fail "the package lacks /$file"
done
desktop=$root/usr/share/applications/orva-installer.desktop
grep -qx 'Exec=orva_installer' "$desktop" || fail "the desktop entry does not start /usr/bin/orva_installer"
grep -qx 'Icon=orva-installer' "$desktop" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

# libApp.so is found in the scratch root through the run path, not through the environment.
resolved=$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/orva_installer" | sed -n 's/^\s*libApp\.so => \(\S*\) .*/\1/p')
[ -n "$resolved" ] || fail "libApp.so is not found: $(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/orva_installer")"
[ "$(realpath "$resolved")" = "$(realpath "$root/usr/lib/libApp.so")" ] ||
    fail "libApp.so resolved to $resolved, not to the package's own"
echo "libApp.so => $resolved"

ORVA_TEST_PROGRAM=$root/usr/bin/orva_installer "$smoke" "opensTheDiscoveryScreenAndEndsWhenItsWindowCloses:large screen"
