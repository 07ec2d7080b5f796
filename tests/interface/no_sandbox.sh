# usage: no_sandbox.sh TEST-PROGRAM
# Starts the program as scripts/sandbox does, but without the namespaces.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nwhile [ "${1#--}" != "$1" ]; do shift; done\nexec "$@"\n' >"$work/unshare"
chmod +x "$work/unshare"

output=$(PATH=$work:$PATH scripts/sandbox "$1" 2>&1) && exit 1
echo "$output"
[[ $output == *"refusing to load libkel outside the sandbox"* ]]
