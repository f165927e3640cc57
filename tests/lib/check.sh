# shellcheck shell=bash
# Counting checks for the shell tests: `check DESCRIPTION COMMAND...`, then `report` at the end,
# which prints the totals and fails when any check did.
pass=0 fail=0
check() {
  local what=$1
  shift
  if "$@"; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    echo "FAIL: $what" >&2
  fi
}
report() {
  echo "$pass passed, $fail failed"
  ((fail == 0))
}
