#!/usr/bin/env bash
# Reads a valgrind memcheck log and prints the error records that concern this
# package: invalid reads, writes and frees, uses of uninitialised values and
# definitely or indirectly lost blocks whose stack (or, with --track-origins, whose
# origin) has a frame of ours. A frame is ours when it names VORKA.so (no debug
# information), one of our source files under src/ (any folder), the vorka namespace or a
# _VORKA_ routine; every call into the library passes through one of these.
# Still-reachable and possibly-lost blocks and records that lie wholly in R or its
# libraries are not ours and are ignored.
# Exits 1 when such a record exists, or when memcheck stopped reporting at its
# error limit. Usage: tools/valgrind-check.sh LOG [SRC_DIR]
set -euo pipefail
log=$1
src=${2:-src}
[ -s "$log" ] || { echo "valgrind-check: no log at $log" >&2; exit 1; }
# Past its error limit memcheck reports nothing more: the log cannot clear anything.
if grep -q "I'm not reporting any more" "$log"; then
  echo "valgrind-check: memcheck reached its error limit and stopped reporting; $log proves nothing"
  exit 1
fi
# Frames name a file without its folder: every source file's name, from every folder.
sources=$(cd "$src" && find . -name '*.cpp' -o -name '*.h' | sed 's|.*/||; s/[.]/[.]/g' | sort -u | paste -sd '|')
ours="VORKA[.]so|_VORKA_|vorka::|[( ](${sources}):[0-9]"
awk -v ours="$ours" '
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { flush(); next }
  { record = record $0 "\n" }
  END { flush(); exit found > 0 }
  function flush() {
    if (record ~ ours &&
        record ~ /Invalid (read|write|free)|[Uu]ninitialised|definitely lost|indirectly lost|Mismatched free|overlap|unaddressable|Syscall param/) {
      printf "%s\n", record
      found++
    }
    record = ""
  }
' "$log" || { echo "valgrind-check: memory errors in VORKA.so (records above; full log: $log)"; exit 1; }
echo "valgrind-check: no memory errors or leaks attributable to VORKA.so in $log"
grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:" "$log" | sed 's/^==[0-9]*== */  /'
