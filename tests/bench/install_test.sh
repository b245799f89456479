#!/bin/sh
# Installs the build into a fresh prefix and runs the README's commands from the PATH, from
# another directory: the programs find the driver and the kernel beside themselves.
# Usage: install_test.sh BUILD_DIR SCRATCH_DIR
set -eu
build=$1
prefix=$2/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
PATH=$prefix/bin:$PATH
export PATH
cd /
kalvera-bench --version
kalvera-bench --once --format json | grep -q '"address": "COMMLINK"'
kalvera-bench --once --format csv --device 1=4 --tag PV1:0 --tag PARM1:25 | grep -q '^PARM1:25,0,int,true,true,'
kalvera-bench --write PARM1:0=350 --once --format csv --tag PARM1:0 2>&1 | grep -q 'wrote 350, read back 350'
kalvera-sim --help | grep -q 'flap:UP:DOWN'
test -s "$prefix/share/man/man1/kalvera-bench.1"
test -s "$prefix/share/man/man1/kalvera-sim.1"
test -s "$prefix/share/doc/kalvera/examples/channel.json"
bash -c ". '$prefix/share/bash-completion/completions/kalvera-bench' && complete -p kalvera-bench kalvera-sim" >/dev/null
echo "installed and run from $prefix"
