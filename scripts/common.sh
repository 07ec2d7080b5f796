# Shared by the scripts: goes to the top of the tree, installs what is missing, builds.
set -euo pipefail
invoked_in=$PWD
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        die "needs root, and there is no sudo, for: $*"
    fi
}

# Installs those of the Debian packages that are missing.
need_packages() {
    command -v dpkg >/dev/null && [ "$(dpkg --print-architecture)" = amd64 ] ||
        die "needs Debian or Ubuntu on x86-64"
    local package architecture missing=()
    for package; do
        [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *"ok installed"* ]] || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0

    echo "Installing ${missing[*]}" >&2
    for architecture in i386 armhf; do
        [[ "${missing[*]}" != *:$architecture* ]] || as_root dpkg --add-architecture $architecture
    done
    as_root apt-get update -qq >&2 || echo "Some package lists could not be fetched." >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -qq --no-install-recommends "${missing[@]}" >&2 ||
        die "cannot install ${missing[*]}"
}

need_sandbox() {
    # The virtual board makes its network links with ip, and lists its processes with ps in a mount namespace of its own.
    need_packages iproute2 procps mount util-linux
    scripts/sandbox /bin/true 2>/dev/null ||
        die "the virtual board needs user namespaces, which this system refuses. Allow them (sysctl" \
            "kernel.unprivileged_userns_clone=1 on Debian, kernel.apparmor_restrict_unprivileged_userns=0 on Ubuntu)," \
            "or give the container that right."
}

# usage: need_test_tools [PRESET...]. What the tests of those presets need beside the build.
need_test_tools() {
    # The public tools that judge what the library reads and writes.
    need_packages binutils pkg-config u-boot-tools libubootenv-tool util-linux gdisk android-sdk-libsparse-utils lrzsz sg3-utils \
        python3-crcmod \
        iproute2
    # The kernel that judges the flash model, and the virtual machine that it boots in (the host preset's flash tests).
    [[ " $* " != *" host "* ]] || need_packages qemu-system-x86 linux-image-686:i386 cpio
}

# The libraries that the library and its tests link, for one architecture.
libraries_for() {
    printf "%s:$1 " libstdc++6 zlib1g-dev libmnl-dev libgtest-dev libgmock-dev
}

# Installs what a preset needs, and configures it.
configure() {
    local preset=$1 output
    need_packages cmake ninja-build ccache g++ util-linux
    case $preset in
    host | asan)
        # Not g++-multilib, which conflicts with the ARM cross compiler.
        need_packages "g++-$(g++ -dumpversion)-multilib" linux-libc-dev:i386 libbenchmark-dev:i386 libubootenv-dev:i386 libmd-dev:i386 \
            $(libraries_for i386)
        [ "$preset" = host ] || need_packages libasan8:i386 libubsan1:i386
        /lib/ld-linux.so.2 --version &>/dev/null || need_packages qemu-user
        ;;
    arm) need_packages g++-arm-linux-gnueabihf qemu-user $(libraries_for armhf) ;;
    # clang's own libFuzzer and sanitizers, over the same 32-bit libraries as the host preset.
    fuzz)
        need_packages clang libclang-rt-dev "g++-$(g++ -dumpversion)-multilib" linux-libc-dev:i386 \
            $(libraries_for i386)
        ;;
    *) die "no preset \"$preset\": there are host, asan, arm and fuzz" ;;
    esac
    [ -f "build/$preset/build.ninja" ] || output=$(cmake --preset "$preset" 2>&1) || die "$output"
}

# usage: build PRESET [TARGET...]. Prints only what goes wrong.
build() {
    local preset=$1 output
    shift
    configure "$preset"
    need_sandbox
    output=$(cmake --build --preset "$preset" ${1:+--target "$@"} 2>&1) ||
        die "the $preset build failed:"$'\n'"$(grep -vE '^(\[[0-9/]+\] |env CCACHE|: && )' <<<"$output")"
}
