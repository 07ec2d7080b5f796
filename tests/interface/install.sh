# usage: install.sh BUILD-FOLDER TOOLCHAIN-FILE C-COMPILER C-FLAGS
# Links a C program against the installed library, both ways. It is never run: that needs a board.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$1" --prefix "$work/prefix"

$3 ${4:-} examples/identity.c -o "$work/by-pkg-config" $(PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig pkg-config --cflags --libs kel)

cat >"$work/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.22)
project(user C)
find_package(kel 0.1 REQUIRED)
add_executable(by-cmake "$PWD/examples/identity.c")
target_link_libraries(by-cmake kel::kel)
END
cmake -S "$work" -B "$work/build" -G Ninja --toolchain "$2" -Dkel_ROOT="$work/prefix"
cmake --build "$work/build"
