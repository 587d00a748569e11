#!/usr/bin/env bash
# Builds librova, the bundled engine and the rova tool, then uses the tool
# on the example configuration in examples/config:
#
#   scripts/try.sh
#
# Run as root, it first installs the Debian packages that the build needs;
# otherwise it says which ones are missing.  The build goes to
# $ROVA_BUILD_ROOT/try (default: build/try in the checkout).  The changes it
# makes go to a temporary copy of the example configuration.
set -eu

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ROVA_BUILD_ROOT:-$src/build}/try
packages="cmake make gcc g++"

if [ "$(id -u)" = 0 ]; then
	echo "== installing $packages"
	export DEBIAN_FRONTEND=noninteractive
	apt_log=$(mktemp "${TMPDIR:-/tmp}/rova-try-apt.XXXXXX")
	if ! { apt-get update -q && apt-get install -y -q --no-install-recommends $packages; } >"$apt_log" 2>&1; then
		cat "$apt_log" >&2
		echo "package installation failed" >&2
		exit 1
	fi
	rm -f "$apt_log"
else
	missing=""
	for p in $packages; do
		dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
			missing="$missing $p"
	done
	if [ -n "$missing" ]; then
		echo "missing packages; install them with:  sudo apt-get install -y$missing" >&2
		exit 1
	fi
fi

echo "== building in $build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DROVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target rova-cli read_settings >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rova-try.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$src/examples/config" "$work/config"

# Prints a command as it would be typed, then runs it on the copy.
rova() {
	printf '$ rova'
	printf ' %q' "$@"
	printf '\n'
	"$build/tools/rova" -c "$work/config" -p "$work/save" -C '' "$@" || echo "(exit status $?)"
}

echo
echo "== reading examples/config (rova -c DIR -p DIR -C '' is left out below)"
rova get network lan address
rova get network lan dns
rova get-list network lan dns
rova get-int network lan mtu 1500
rova get-int network lan no_such_option 1500
rova get network wan
rova get-path wireless @ssid[-1] name
rova get-bool wireless visitors isolate 0
rova count firewall rule
rova get network lan no_such_option

echo
echo "== changing it: several commands in one run, then a new run reads back"
rova set network lan address 192.168.30.1 -- add-list network lan dns 198.51.100.7 -- \
	set-int network lan mtu 1492 -- commit network
rova get network lan address -- get-list network lan dns -- get network lan mtu
printf '%s\n' "set dhcp lan lease_time '6h'" "delete dhcp guest" "commit dhcp" >"$work/commands"
echo "\$ rova -b < commands    # $(paste -sd ';' "$work/commands" | sed 's/;/; /g')"
"$build/tools/rova" -c "$work/config" -p "$work/save" -C '' -b <"$work/commands"
rova get dhcp lan lease_time -- count dhcp pool

echo
echo "== the C example, examples/read_settings.c"
echo "\$ read_settings examples/config"
"$build/examples/read_settings" "$src/examples/config"
