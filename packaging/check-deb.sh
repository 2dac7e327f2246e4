#!/usr/bin/env bash
# Builds the Debian package into BUILD/packaging-test and checks it, one step per call:
#   check-deb.sh BUILD SOURCE build      cpack (the other steps use its package)
#   check-deb.sh BUILD SOURCE contents   the files of `cmake --install` and no more; the unit, the
#                                        help pages and the tools work from the unpacked tree
#   check-deb.sh BUILD SOURCE lintian    lintian reports no error
#   check-deb.sh BUILD SOURCE apt        apt resolves the package's dependencies from this machine's
#                                        package lists, as on a machine with nothing installed
#   check-deb.sh BUILD SOURCE prefix     `cmake --install --prefix DIR` writes nothing outside DIR
#   check-deb.sh BUILD SOURCE service    the unpacked program runs one import as the service and stops
# Exit 77 (skipped) when a tool or the private MariaDB server that a step needs is missing.
set -euo pipefail
build=$1
src=$2
step=$3
work=$build/packaging-test
app_dir=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

die() {
    echo "$*" >&2
    exit 1
}
skip() {
    echo "skipped: $*"
    exit 77
}
need() {
    command -v "$1" >/dev/null || skip "$1 is not installed"
}
package() {
    local debs=("$work"/v58237_*.deb)
    [ -f "${debs[0]}" ] || die "no package in $work: run the build step first"
    echo "${debs[0]}"
}
# The package unpacked for this step alone: the steps run at the same time.
unpack() {
    root=$work/root-$step
    rm -rf "$root"
    dpkg-deb -x "$(package)" "$root"
    app=$root$app_dir
}

build_step() {
    need cpack
    need dpkg-shlibdeps
    rm -rf "$work"
    mkdir -p "$work"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log"
        die "cpack failed"
    }
    echo "built $(package)"
}

contents_step() {
    local deb
    deb=$(package)
    # Every file that `cmake --install` puts down is in the package, and nothing else.
    rm -rf "$work/staged"
    DESTDIR=$work/staged cmake --install "$build" >/dev/null
    (cd "$work/staged" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$work/installed.txt"
    dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/packaged.txt"
    diff -u "$work/installed.txt" "$work/packaged.txt" || die "the package and cmake --install differ"
    # Owned by root, as dpkg installs them.
    if dpkg-deb --contents "$deb" | awk '$2 != "root/root"' | grep .; then
        die "files not owned by root/root"
    fi
    local f
    for f in "$app_dir/v58237" "$app_dir/v58237-pwd" /lib/systemd/system/v58237.service \
        /usr/share/doc/v58237/examples/v58237.xml /usr/share/doc/v58237/examples/mariadb-v58237.cnf \
        /usr/share/doc/v58237/copyright /usr/share/doc/v58237/changelog.gz /usr/share/doc/v58237/README.md \
        /usr/share/doc/v58237/docs/main-window.png /usr/bin/v58237 /usr/bin/v58237-pwd; do
        grep -qx "$f" "$work/packaged.txt" || die "the package lacks $f"
    done
    for f in "$src"/help/*; do
        grep -qx "$app_dir/help/$(basename "$f")" "$work/packaged.txt" || die "the package lacks the help page $f"
    done
    # Every installed file the help pages send the reader to.
    for f in $(grep -ho '/usr/share/doc/v58237/[A-Za-z0-9._/-]*[A-Za-z0-9]' "$src"/help/*.html | sort -u); do
        grep -qx "$f" "$work/packaged.txt" || [ -n "$(grep "^$f/" "$work/packaged.txt")" ] ||
            die "the help pages name $f, which the package does not install"
    done
    # A live configuration is never shipped, so an upgrade cannot replace it.
    ! grep -qx "$app_dir/v58237.xml" "$work/packaged.txt" || die "the package ships $app_dir/v58237.xml"

    [ "$(dpkg-deb -f "$deb" Package)" = v58237 ] || die "package name $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || die "version $(dpkg-deb -f "$deb" Version), not $version"
    dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )unixodbc(,|$)' || die "Depends lacks unixodbc"
    dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || die "Depends lacks the Qt libraries"
    [ "$(dpkg-deb -f "$deb" Recommends)" = "odbc-mariadb, xdg-utils" ] ||
        die "Recommends is not the MariaDB driver and the browser launcher: $(dpkg-deb -f "$deb" Recommends)"
    # No maintainer script: nothing enables or starts the service by itself.
    local scripts
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm|config' || true)
    [ -z "$scripts" ] || die "maintainer scripts: $scripts"
    unpack
    zcat "$root/usr/share/doc/v58237/changelog.gz" | head -1 | grep -q "^v58237 ($version) " ||
        die "the changelog's newest entry is not version $version"

    # The unpacked tree: help pages beside the program, a unit that starts it, tools that load.
    bash "$src/packaging/check-help.sh" "$app/help" "$src"
    local unit_status=0
    bash "$src/packaging/verify-unit.sh" "$root/lib/systemd/system/v58237.service" "$app/v58237" "$app_dir" ||
        unit_status=$?
    [ "$unit_status" = 0 ] || [ "$unit_status" = 77 ] || die "the unit failed its check"
    local out
    out=$(printf 'pkg-check\n' | "$app/v58237-pwd" write "$work/check.pwd" && "$app/v58237-pwd" read "$work/check.pwd")
    [ "$out" = pkg-check ] || die "the password tool did not read back what it wrote: $out"
    # The commands on PATH lead to the programs in the application folder.
    for f in v58237 v58237-pwd; do
        [ "$(readlink "$root/usr/bin/$f")" = "$app_dir/$f" ] || die "/usr/bin/$f does not lead to $app_dir/$f"
    done
    echo "package contents checked: $(wc -l <"$work/packaged.txt") files"
}

lintian_step() {
    need lintian
    local deb
    deb=$(package)
    # Errors fail; warnings and notes are shown for the reader.
    lintian --fail-on error --allow-root "$deb"
}

apt_step() {
    need apt-get
    local deb
    deb=$(package)
    # An empty dpkg status: the answer does not depend on what this machine has installed (the package
    # itself included), only on the package lists.
    : >"$work/empty-status"
    apt-get install --simulate -o Debug::NoLocking=1 -o Dir::State::status="$work/empty-status" \
        -o Dir::State::extended_states="$work/empty-status" "$deb" >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log"
        die "apt cannot install $deb"
    }
    grep -E '^Inst v58237 ' "$work/apt.log" || die "apt would not install v58237: $(cat "$work/apt.log")"
}

prefix_step() {
    need cmake
    # DESTDIR catches every file, wherever the install writes it; all must lie under the prefix.
    # Its own folder: the build step empties the package's folder, and may run meanwhile.
    local scratch=$build/packaging-prefix/root prefix=/scratch-prefix/app
    rm -rf "$build/packaging-prefix"
    mkdir -p "$scratch"
    DESTDIR=$scratch cmake --install "$build" --prefix "$prefix" >"$build/packaging-prefix/install.log" 2>&1 || {
        cat "$build/packaging-prefix/install.log"
        die "cmake --install --prefix $prefix failed"
    }
    local outside
    outside=$(cd "$scratch" && find . ! -type d | sed 's|^\.||' | grep -v "^$prefix/" || true)
    [ -z "$outside" ] || die "cmake --install --prefix $prefix wrote outside it: $outside"
    [ -x "$scratch$prefix/v58237" ] || die "no program in $prefix"
    local unit=$scratch$prefix/systemd/v58237.service
    [ -f "$unit" ] || die "no unit in $prefix/systemd"
    bash "$src/packaging/verify-unit.sh" "$unit" "$scratch$prefix/v58237" "$prefix" || [ $? = 77 ] ||
        die "the unit installed under $prefix does not run the program there"
    echo "cmake --install --prefix wrote $(cd "$scratch" && find . -type f | wc -l) files, all under $prefix"
}

pid=
db=
service_cleanup() {
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
    [ -z "$db" ] || mariadb --no-defaults --socket="$V58237_TEST_DB_SOCKET" -uroot -e "DROP DATABASE IF EXISTS $db"
}

service_step() {
    [ -n "${V58237_TEST_DSN:-}" ] || skip "the private MariaDB server is not running (scripts/mariadb.sh)"
    need mariadb
    unpack
    local sql=(mariadb --no-defaults --socket="$V58237_TEST_DB_SOCKET" -uroot)
    db=v58237_pkg_$$
    "${sql[@]}" <<SQL
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db;
CREATE TABLE $db.HISTORY (TIMEDATE datetime NOT NULL, TAG varchar(64) NOT NULL, DATA double NULL, KEY (TAG, TIMEDATE));
INSERT INTO $db.HISTORY (TIMEDATE, TAG, DATA)
WITH RECURSIVE m (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < 179)
SELECT DATE_FORMAT(NOW(), '%Y-%m-%d %H:00:00') - INTERVAL 2 HOUR + INTERVAL n MINUTE, 'FLOW', 40 + n % 7 FROM m;
SQL
    trap 'service_cleanup' EXIT
    local start
    start=$("${sql[@]}" -N -e "SELECT DATE_FORMAT(NOW() - INTERVAL 2 HOUR, '%m-%d-%Y %H:00:00')")

    # The shipped sample, filled in, with CSV output and a CSV variable list in place of the target.
    mkdir -p "$app/in" "$app/out"
    sed -e "s|YOUR_TARGET_SERVER|127.0.0.1:$V58237_TEST_DB_PORT|" -e 's|YOUR_COLLECTOR_ID|1|' \
        -e "s|YOUR_SOURCE_DSN|$V58237_TEST_DSN|" -e "s|YOUR_SOURCE_USER|$V58237_TEST_DB_USER|" \
        -e "s|YOUR_SOURCE_PASSWORD|$V58237_TEST_DB_PASSWORD|" -e "s|YOUR_SOURCE_DATABASE|$db|" \
        -e "s|<AUTOMATED_IMPORT>|<AUTOMATED_IMPORT><DEFAULT_LAST_RUN>$start</DEFAULT_LAST_RUN>|" \
        -e "s|</data>|<CSV><CSV_OUTPUT>YES</CSV_OUTPUT><CSV_OUT_PATH>$app/out</CSV_OUT_PATH><CSV_OUT_FILENAME>flow.csv</CSV_OUT_FILENAME><CSV_INPUT>YES</CSV_INPUT><CSV_IN_PATH>$app/in</CSV_IN_PATH><CSV_IN_FILENAME>variables.csv</CSV_IN_FILENAME></CSV></data>|" \
        "$root/usr/share/doc/v58237/examples/v58237.xml" >"$app/v58237.xml"
    ! grep -E 'YOUR_[A-Z_]+<' "$app/v58237.xml" || die "a placeholder of the sample was left"
    chmod 600 "$app/v58237.xml"
    printf '%s\r\n' 'Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type' 'FLOW,00:00,23:59,SAME,AVERAGE,1,2,F' \
        >"$app/in/variables.csv"

    # No V58237_HOME: the program must take its own folder as the application folder.
    env -u V58237_HOME "$app/v58237" NTSERVICE >"$work/service.out" 2>&1 &
    pid=$!
    local tries=240
    until grep -qs 'Going to Sleep mode. Will next wake up at : ' "$app"/log/*.log; do
        kill -0 "$pid" 2>/dev/null || { cat "$work/service.out" "$app"/log/*.log; die "the service ended early"; }
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { cat "$app"/log/*.log; die "the service did not finish its first import"; }
        sleep 0.5
    done
    kill -TERM "$pid"
    tries=120
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || die "the service did not stop on SIGTERM"
        sleep 0.5
    done
    wait "$pid" || true
    pid=

    grep -q 'Import terminated with error' "$app"/log/*.log && { cat "$app"/log/*.log; die "the import ended with errors"; }
    [ -f "$app/v58237.log_handle" ] || die "no handle file in the application folder $app"
    grep -q ',"FLOW",' "$app/out/flow.csv" || { cat "$app"/log/*.log; die "no FLOW value in $app/out/flow.csv"; }
    echo "the unpacked program ran one import from $app and stopped: $(grep -c ',"FLOW",' "$app/out/flow.csv") values"
}

case "$step" in
build) build_step ;;
contents) contents_step ;;
lintian) lintian_step ;;
apt) apt_step ;;
service) service_step ;;
prefix) prefix_step ;;
*) die "unknown step $step" ;;
esac
