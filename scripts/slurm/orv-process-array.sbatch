#!/usr/bin/env bash
# One task of a season's array job: task i processes the i-th raw database
# (sorted by name) of RAW_DIR into a results file of its own in OUT_DIR, so
# that no task waits for another's lock. The merge job joins them.
#
#   sbatch --array=0-$((n - 1)) orv-process-array.sbatch RAW_DIR OUT_DIR [orv-process options...]
#
# ORV_PROGRAM_DIR (exported at submission, which sbatch passes on) is the
# program folder holding orv-process, prm.ini, Config_ID.xls and lib/; on a
# real cluster it and both folders lie on a file system every node mounts.
#SBATCH --job-name=orv-process
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=orv-process-%A_%a.log
set -euo pipefail
if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${ORV_PROGRAM_DIR:-}" ]; then
  echo "usage: ORV_PROGRAM_DIR=DIR sbatch --array=0-N $0 RAW_DIR OUT_DIR [orv-process options...]" >&2
  exit 2
fi
raw_dir=$1
out_dir=$2
shift 2
shopt -s nullglob
files=("$raw_dir"/*.mdb)
task=$SLURM_ARRAY_TASK_ID
if [ "$task" -ge "${#files[@]}" ]; then
  echo "task $task: $raw_dir holds only ${#files[@]} raw databases" >&2
  exit 1
fi
mkdir -p "$out_dir"
name=$(printf 'task-%04d' "$task")
# A task that is run again (requeued) starts from an empty results file, so
# the merge never sees a row twice.
rm -f "$out_dir/$name.mdb"
exec "$ORV_PROGRAM_DIR/orv-process" --quiet --json --program-dir "$ORV_PROGRAM_DIR" \
  --results "$out_dir/$name.mdb" "$@" "${files[$task]}" > "$out_dir/$name.json"
