# usage: symbols.sh LIBRARY
set -euo pipefail
export LC_ALL=C
library=$1
status=0

complain() {
    [ -z "$2" ] || { echo "$1:" $2; status=1; }
}

symbols() {
    readelf -W --dyn-syms "$library" | awk "\$1 ~ /^[0-9]+:/ && \$5 != \"LOCAL\" && ($1) { print \$8 }" | sort -u
}

# The name in each declaration that KEL_API marks.
declared=$({
    cat include/kel/*.h | tr '\n' ' ' | grep -oP '\bKEL_API (?!__attribute__)[^;(\[]*?\K\w+(?=[;(\[])'
    grep -oP '^int \KXCC_\w+' platform/include/xcc.h
} | sort -u)
exported=$(symbols '$7 != "UND"')

complain "exported, but in no header" "$(comm -13 <(echo "$declared") <(echo "$exported"))"
complain "in a header, but not exported" "$(comm -23 <(echo "$declared") <(echo "$exported"))"
complain "left to the host process" \
    "$(symbols '$7 == "UND" && $5 != "WEAK"' | grep -vE '@|^(OSA|BND)_|^(crc32|inflate.*)$' || true)"
complain "needs" "$(readelf -d "$library" | grep -oP 'NEEDED.*\[\K[^]]+' |
    grep -vE '^(lib(c|m|stdc\+\+|gcc_s|z|mnl)\.so|ld-linux)' || true)"
complain "globals with a dynamic initialiser in" "$(readelf -Ws "$library" | grep -oP '_GLOBAL__sub_I_\K.*' || true)"
exit $status
