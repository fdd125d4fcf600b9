#!/usr/bin/env bash
# The season's merge job: appends the rows of every task's results file in
# OUT_DIR (task-0000.mdb, task-0001.mdb, ...) to SEASON.mdb, in task order.
# Submitted with --dependency=afterok:<array job id>, it starts only when
# every task has ended well.
#
#   sbatch --dependency=afterok:JOBID orv-results-merge.sbatch OUT_DIR SEASON.mdb
#SBATCH --job-name=orv-merge
#SBATCH --ntasks=1
#SBATCH --output=orv-merge-%j.log
set -euo pipefail
if [ $# -ne 2 ] || [ -z "${ORV_PROGRAM_DIR:-}" ]; then
  echo "usage: ORV_PROGRAM_DIR=DIR sbatch --dependency=afterok:JOBID $0 OUT_DIR SEASON.mdb" >&2
  exit 2
fi
shopt -s nullglob
parts=("$1"/task-*.mdb)
if [ ${#parts[@]} -eq 0 ]; then
  echo "no task results in $1" >&2
  exit 1
fi
exec "$ORV_PROGRAM_DIR/orv-results" merge "$2" "${parts[@]}"
