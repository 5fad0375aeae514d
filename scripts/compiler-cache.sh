# Sourced by the build scripts: compile through ccache when it is installed
# (scripts/install-deps.sh installs it), unless the caller chose a launcher.
# Paths are made relative to the checkout, and the build folder is left out of
# the hash, so that a fresh clone elsewhere (as CI makes one) finds what an
# earlier clone compiled. The price is that debug information may name the
# folder where an object was first compiled; these trees are for running and
# testing, and the package build (scripts/package.sh) maps its paths itself.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
