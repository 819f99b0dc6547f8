# shellcheck shell=bash
# Sourced by scripts that run in phases: `phase NAME` starts one (and ends the one before); at
# exit, also after a failure, a table says how long each phase took (wall clock, and the
# processor time of the programs it ran, which other work on the machine changes less) and which
# phase failed.
_phase_names=()
_phase_secs=()
_phase_cpus=()
_phase_name=""
_phase_start=0
_phase_cpu_start=0

# Processor seconds used so far by the programs this script has waited for (`times` runs in
# this shell: a subshell would count only its own).
_phase_times="$(mktemp)"
_phase_cpu() {
  awk 'NR == 2 {
    n = split($0, f, " "); s = 0
    for (i = 1; i <= n; i++) { split(f[i], p, "m"); s += p[1] * 60 + p[2] }
    printf "%d\n", s }' "$_phase_times"
}

_phase_end() {
  if [ -n "$_phase_name" ]; then
    _phase_names+=("$_phase_name")
    _phase_secs+=($((SECONDS - _phase_start)))
    times >"$_phase_times"
    _phase_cpus+=($(($(_phase_cpu) - _phase_cpu_start)))
    _phase_name=""
  fi
}

phase() {
  _phase_end
  _phase_name="$*"
  _phase_start=$SECONDS
  times >"$_phase_times"
  _phase_cpu_start=$(_phase_cpu)
  printf '\n== %s (at %ds)\n' "$*" "$SECONDS"
}

_phase_table() {
  local rc=$? failed="" i mark
  if [ "$rc" != 0 ]; then failed="$_phase_name"; fi
  _phase_end
  printf '\n%7s %7s  %s\n' seconds cpu-s phase
  for i in "${!_phase_names[@]}"; do
    mark=""
    if [ -n "$failed" ] && [ "${_phase_names[$i]}" = "$failed" ]; then mark="   <- FAILED (exit $rc)"; fi
    printf '%7d %7d  %s%s\n' "${_phase_secs[$i]}" "${_phase_cpus[$i]}" "${_phase_names[$i]}" "$mark"
  done
  times >"$_phase_times"
  printf '%7d %7d  in all\n' "$SECONDS" "$(_phase_cpu)"
  rm -f "$_phase_times"
  return "$rc"
}
trap _phase_table EXIT
