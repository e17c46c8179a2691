#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's recipe for a batch beyond one machine, run on this one: the
# list split in parts, the parts read two at a time by GNU parallel (this
# machine as the one ssh login of the login file), joined in order. The
# joined lines must be exactly one run's over the whole list; the job log
# must keep velquor's own exit code per part; after a part is lost half way,
# --resume-failed with --skip-done must read only what is missing.
# Usage: parallel_recipe.sh VELQUOR EXAMPLES
set -eu
velquor=$1 examples=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*"; exit 1; }

# The examples' sheets (its blank card among them, which is no sheet), and
# one that is missing: a part with a failed sheet.
cp -r "$examples" "$tmp/ex"
cd "$tmp/ex"
{ find scans -type f -name '*.jpg'; echo scans/missing.jpg; } | LC_ALL=C sort > all.txt
split -n l/3 -d all.txt part.
echo : > hosts.txt

"$velquor" --read sample.fom - < all.txt > one.tsv 2>/dev/null && fail "one run: exit 0 with failed sheets"

recipe() {
  ls part.?? | parallel --will-cite -j2 --sshloginfile hosts.txt --workdir "$PWD" --joblog jobs.log "$@" \
    'touch {}.tsv && velquor --read sample.fom - --skip-done {}.tsv < {} >> {}.tsv' 2>/dev/null || true
  cat part.??.tsv > records.tsv
}
PATH=$(dirname "$velquor"):$PATH
export PATH
recipe
cmp one.tsv records.tsv || fail "the parts joined are not one run's lines"
[ "$(wc -l < records.tsv)" -eq 8 ] || fail "expected 8 lines (9 files, one the blank card): $(wc -l < records.tsv)"

# Exitval (column 7) of each part: 1 where a sheet failed, 0 elsewhere; never xargs's 123.
for part in part.??; do
  want=0
  grep -q -e quiz -e missing "$part" && want=1
  got=$(awk -F'\t' -v cmd="< $part >" 'index($9, cmd) { print $7 }' jobs.log)
  [ "$got" = "$want" ] || fail "$part: joblog Exitval '$got', expected $want"
done

# A machine lost half way through part.01: its job has no entry in the log
# and its output holds only its first line. Run again: the lost part reads
# what it lacks; the parts that were read, doubtful sheets or not, read nothing twice.
head -n 1 part.01.tsv > cut && mv cut part.01.tsv
awk -F'\t' 'NR == 1 || !index($9, "< part.01 >")' jobs.log > log && mv log jobs.log
recipe --resume-failed
cmp one.tsv records.tsv || fail "after --resume-failed the lines are not one run's"
echo "parallel recipe: $(ls part.?? | wc -l) parts, $(wc -l < records.tsv) lines, as one run"
