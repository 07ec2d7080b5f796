#!/bin/sh
# usage: boot_kernel.sh INIT OUTPUT [LIBRARY-TEST LIBRARY BUILD-FOLDER]
# Boots the distribution's 32-bit x86 kernel in a virtual machine whose first process is INIT, with the flash
# simulators' modules beside it, and writes the steps' lines that INIT printed on the serial console to OUTPUT. With
# a test program of the library, the library itself (at BUILD-FOLDER, where the sandbox looks for it) and the shared
# libraries that both need go in too, and what the program printed goes to OUTPUT.library.
set -eu
init=$1
output=$2
work=$output.d

kernel=$(ls /boot/vmlinuz-*-686 2>/dev/null | sort -V | tail -n 1)
[ -n "$kernel" ] || {
    echo "no 686 kernel in /boot: scripts/test installs the package linux-image-686:i386" >&2
    exit 1
}
version=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$version

rm -rf "$work"
root=$work/root
mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/modules.d"
cp "$init" "$root/init"
# Each module after those it needs: modules.dep lists them nearest first.
: >"$root/modules"
for module in nandsim mtdram; do
    line=$(grep "/$module\.ko[^:]*:" "$modules/modules.dep")
    for file in $(echo "${line#*:}" | tr ' ' '\n' | tac) "${line%%:*}"; do
        name=$(basename "$file")
        grep -qx "/modules.d/$name" "$root/modules" && continue
        cp "$modules/$file" "$root/modules.d/$name"
        echo "/modules.d/$name" >>"$root/modules"
    done
done

if [ $# -ge 5 ]; then
    mkdir -p "$root/judge" "$root/etc" "$root/usr/lib/i386-linux-gnu" "$root$5"
    ln -s usr/lib "$root/lib"
    strip -o "$root/judge/on_kernel_test" "$3"
    cp "$4" "$root$5/"
    cp /etc/ld.so.cache "$root/etc/"
    # The shared libraries that they need, and those that those need, read from their headers without loading them.
    needing="$3 $4"
    while [ -n "$needing" ]; do
        set -- $needing
        needing=
        for file; do
            for name in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
                library=/usr/lib/i386-linux-gnu/$name
                [ -e "$root$library" ] && continue
                cp -L "$library" "$root$library"
                needing="$needing $library"
            done
        done
    done
    cp -L /lib/ld-linux.so.2 "$root/usr/lib/ld-linux.so.2"
fi
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs"

# Emulated, not under KVM: the whole run takes some seconds, and a nested KVM, as on a virtual build machine, stops
# at instructions that it must emulate (the kernel's first RDRAND). The default processor lacks what the kernel needs.
# A run that hangs (seen once in some dozens, before the kernel printed anything) gets one more try; a loaded machine
# takes up to half a minute.
boot() {
    timeout 28 qemu-system-i386 -accel tcg -cpu max -m 512 -nographic -no-reboot -nodefaults -serial stdio \
        -kernel "$kernel" -initrd "$work/initramfs" -append "console=ttyS0 panic=-1 quiet loglevel=1" \
        </dev/null 2>&1 | tr -d '\r' >"$work/lines"
    grep -q '^judge: end$' "$work/lines"
}
boot || boot || {
    echo "the virtual machine failed, or its steps did not run through; its console:" >&2
    cat "$work/lines" >&2
    exit 1
}
if grep -q '^judge: cannot' "$work/lines"; then
    echo "the steps could not start; the console:" >&2
    cat "$work/lines" >&2
    exit 1
fi
grep -E '^(nand|nor) [^|]+ \| ' "$work/lines" >"$output"
sed -n '/^judge: library begin$/,/^judge: library end/p' "$work/lines" >"$output.library"
