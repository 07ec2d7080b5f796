#!/bin/sh
# usage: boot_kernel.sh INIT OUTPUT
# Boots the distribution's 32-bit x86 kernel in a virtual machine whose first process is INIT, with the flash
# simulators' modules beside it, and writes the lines that INIT printed on the serial console to OUTPUT.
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
mkdir -p "$work/root/proc" "$work/root/sys" "$work/root/dev" "$work/root/modules.d"
cp "$init" "$work/root/init"
# Each module after those it needs: modules.dep lists them nearest first.
: >"$work/root/modules"
for module in nandsim mtdram; do
    line=$(grep "/$module\.ko[^:]*:" "$modules/modules.dep")
    for file in $(echo "${line#*:}" | tr ' ' '\n' | tac) "${line%%:*}"; do
        name=$(basename "$file")
        grep -qx "/modules.d/$name" "$work/root/modules" && continue
        cp "$modules/$file" "$work/root/modules.d/$name"
        echo "/modules.d/$name" >>"$work/root/modules"
    done
done
(cd "$work/root" && find . | cpio -o -H newc --quiet) >"$work/initramfs"

# Emulated, not under KVM: the whole run takes some seconds, and a nested KVM, as on a virtual build machine, stops
# at instructions that it must emulate (the kernel's first RDRAND). The default processor lacks what the kernel needs.
timeout 50 qemu-system-i386 -accel tcg -cpu max -m 384 -nographic -no-reboot -nodefaults -serial stdio \
    -kernel "$kernel" -initrd "$work/initramfs" -append "console=ttyS0 panic=-1 quiet loglevel=1" \
    </dev/null >"$work/console" 2>&1 || {
    echo "the virtual machine failed or took too long; its console:" >&2
    cat "$work/console" >&2
    exit 1
}
tr -d '\r' <"$work/console" >"$work/lines"
if ! grep -q '^judge: end$' "$work/lines" || grep -q '^judge: cannot' "$work/lines"; then
    echo "the steps did not run through; the console:" >&2
    cat "$work/lines" >&2
    exit 1
fi
grep -E '^(nand|nor) [^|]+ \| ' "$work/lines" >"$output"
