#!/usr/bin/env bash
# clang-tidy (the checks of .clang-tidy) over the project's own sources in a build's compile
# database, JOBS files at a time. Prints each finding once, with its notes, and fails when there is
# one. The build must have been built, so its generated headers exist.
# Usage: scripts/tidy.sh [BUILD_DIR]   (default build/test, the one scripts/test.sh makes)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

require_packages clang-tidy-14
BUILD_DIR=$(cd "${1:-$ROOT/build/test}" && pwd)
[ -f "$BUILD_DIR/compile_commands.json" ] || { echo "tidy: no compile_commands.json in $BUILD_DIR" >&2; exit 1; }

# The layers, the host, the native library and the sample module. The tests, benchmarks and fuzz
# targets are left out: they would double the run's time, and what they get wrong a test shows.
SOURCES='^(engine|runtime|shell|tools|native|game)/'
# Files left out of the check, each with its reason (none today).
EXCLUDED=()

excluded() {
  local pattern
  for pattern in "${EXCLUDED[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

files=()
while IFS= read -r file; do
  excluded "$file" || files+=("$file")
done < <(python3 -c 'import json, sys; print("\n".join(sorted({e["file"] for e in json.load(open(sys.argv[1]))})))' \
           "$BUILD_DIR/compile_commands.json" | sed -n "s|^$ROOT/||p" | grep -E "$SOURCES")
[ ${#files[@]} -gt 0 ] || { echo "tidy: no project sources in $BUILD_DIR/compile_commands.json" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One output file per source; clang-tidy's own status is kept beside it, so a crash is not a pass.
export BUILD_DIR out
# shellcheck disable=SC2016  # expanded by the shell that xargs starts
printf '%s\n' "${files[@]}" | (cd "$ROOT" && xargs -P "$JOBS" -I{} sh -c \
  'name=$(echo "$1" | tr / _); clang-tidy-14 -p "$BUILD_DIR" --quiet "$1" >"$out/$name.log" 2>&1; echo $? >"$out/$name.rc"' _ {})

# A finding starts at "FILE:LINE:COL: warning|error:" and runs to the next one; a header's findings
# repeat for each source that includes it, so each is printed once.
python3 - "$ROOT" "$out" "${#files[@]}" "${EXCLUDED[@]}" <<'EOF'
import fnmatch, pathlib, re, sys
root, out, count, excluded = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
start = re.compile(r"^(/[^:\s]+):\d+:\d+: (warning|error): ")
seen, findings, crashed = set(), [], []
for log in sorted(out.glob("*.log")):
    rc = int(log.with_suffix(".rc").read_text())
    block, diagnosed = None, False
    for line in log.read_text(errors="replace").splitlines() + [None]:
        match = start.match(line) if line is not None else None
        if line is None or match:
            if block and block[0] not in seen:
                seen.add(block[0])
                findings.append(block)
            block = None
            if match:
                diagnosed = True
                path = match.group(1)
                rel = path[len(root) + 1:] if path.startswith(root + "/") else path
                block = None if any(fnmatch.fnmatchcase(rel, p) for p in excluded) else [line.replace(root + "/", "")]
        elif block is not None and not re.match(r"^\d+ (warnings?|errors?) (generated|treated as errors)", line) \
                and not line.startswith(("Suppressed ", "Use -header-filter", "Error while processing")):
            block.append(line)
    if rc != 0 and not diagnosed:  # a crash or a run that could not start: say what it printed
        crashed.append(f"{log.stem}: clang-tidy exited with {rc}\n{log.read_text(errors='replace')}")
for block in findings:
    print("\n".join(block))
for line in crashed:
    print(line)
print(f"tidy: {count} files, {len(findings)} findings")
sys.exit(1 if findings or crashed else 0)
EOF
