#!/usr/bin/env bash
# Fails when clang-format (with the root's .clang-format) would change any C++
# source or header of the tree, and lists those files. Git's view of the tree
# is used (tracked and new files, not the ignored build folders).
#
# Usage: scripts/check-format.sh
# Environment:
#   CLANG_FORMAT  the clang-format to use (default: clang-format)
# Formatting can change between clang-format releases; the one of the
# release CI runs on is the judge.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null ||
    { echo "check-format: $clang_format is not installed (Debian's clang-format package)" >&2; exit 2; }

changed=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
        changed+=("$file")
    fi
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')

if [ ${#changed[@]} -gt 0 ]; then
    echo "check-format: clang-format would change ${#changed[@]} files:" >&2
    printf '  %s\n' "${changed[@]}" >&2
    echo "check-format: run clang-format -i on them" >&2
    exit 1
fi
echo "check-format: every file is formatted"
