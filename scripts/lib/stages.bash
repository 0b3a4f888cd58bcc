# The stages of a long script, sourced by it: a header for each stage, each
# step's output in a log under build-logs/ that is printed in full when the
# step fails, and a closing table of stage, tests, result and time.
#   stage NAME "what it does"   begins a stage (and ends the one before)
#   quietly STEP command...     runs a step, its output in build-logs/NAME.STEP.log
#   run_ctest STEP ctest-arg... runs a ctest step the same way and counts its tests
#   add_tests "TEXT"            adds TEXT to the stage's tests column
#   finish                      ends the last stage and prints the table
# A step that fails ends the script with status 1, after printing its log
# (a ctest log without the lines of the tests that passed), the table so far
# and the log's name.

log_dir=build-logs
mkdir -p "$log_dir"
# The headers count the stages of the script that sources this.
stage_total="$(grep -c '^stage ' "$0")"
stage_number=0
stage_names=() stage_tests=() stage_results=() stage_times=()
current_stage="" current_tests="" stage_start=0
script_start="$(date +%s)"

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

end_stage() {
  [ -n "$current_stage" ] || return 0
  local elapsed=$(($(date +%s) - stage_start))
  stage_names+=("$current_stage")
  stage_tests+=("${current_tests:--}")
  stage_results+=("$1")
  stage_times+=("$(minutes "$elapsed")")
  if [ "$1" = passed ]; then
    echo "    passed in $(minutes "$elapsed")${current_tests:+: $current_tests}"
  fi
  current_stage=""
}

stage() {
  end_stage passed
  stage_number=$((stage_number + 1))
  current_stage="$1" current_tests="" stage_start="$(date +%s)"
  echo
  echo "==> [$stage_number/$stage_total] $1: $2"
}

add_tests() { current_tests="${current_tests:+$current_tests, }$1"; }

print_table() {
  local i
  echo
  printf '%-9s %-40s %-7s %s\n' Stage Tests Result Time
  for i in "${!stage_names[@]}"; do
    printf '%-9s %-40s %-7s %s\n' "${stage_names[$i]}" "${stage_tests[$i]}" \
      "${stage_results[$i]}" "${stage_times[$i]}"
  done
  printf '%-9s %-40s %-7s %s\n' total "" "" "$(minutes $(($(date +%s) - script_start)))"
}

# Ends the script at a failed step whose log was shown.
failed() {
  local step="$1" log="$2"
  end_stage FAILED
  print_table
  echo
  echo "FAILED: the stage ${stage_names[-1]}, at $step; its output is in $log"
  exit 1
}

quietly() {
  local step="$1" log="$log_dir/$current_stage.$1.log"
  shift
  if ! "$@" > "$log" 2>&1; then
    cat "$log"
    failed "$step ($*)" "$log"
  fi
}

run_ctest() {
  local step="$1" log="$log_dir/$current_stage.$1.log" count
  shift
  if ! ctest --output-on-failure "$@" > "$log" 2>&1; then
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log"
    count="$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 of \2 tests/p' "$log")"
    add_tests "${count:-some tests} failed"
    failed "$step (ctest $*)" "$log"
  fi
  count="$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")"
  add_tests "${count:-0} tests"
}

finish() {
  end_stage passed
  print_table
  echo
  echo "All tests passed; each step's output is in $log_dir/."
}
