#!/usr/bin/env bash
# Every program and shared library built in the build tree ($1): its RUNPATH
# and RPATH have no empty entry and no entry relative to the current folder
# (the loader takes an empty entry for the current folder, so a library
# planted where the operator stands would be loaded). An entry is an absolute
# path or starts with $ORIGIN.
set -euo pipefail
build=${1:?build folder}
checked=0
failed=0
while IFS= read -r -d '' file; do
    [[ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" == 7f454c46 ]] || continue
    checked=$((checked + 1))
    while read -r kind paths; do
        # A trailing ':' lets the read give the last entry, even an empty one.
        IFS=: read -r -a entries <<<"$paths:"
        for entry in "${entries[@]}"; do
            if [[ -z "$entry" || ( "$entry" != /* && "$entry" != '$ORIGIN'* ) ]]; then
                echo "$file: $kind [$paths] has the entry '$entry'" >&2
                failed=$((failed + 1))
                break
            fi
        done
    done < <(readelf -d "$file" | sed -nE 's/.*\((RUNPATH|RPATH)\).*: \[(.*)\]$/\1 \2/p')
done < <(find "$build" -type d -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
echo "$checked ELF files looked at, $failed with an empty or relative entry"
[[ $checked -gt 0 && $failed -eq 0 ]]
