# bash completion for kalvera-bench and kalvera-sim: options, their fixed values, files and
# serial ports where an option takes one.

_kalvera_serial_ports() {
  local ports
  ports=$(ls -d /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/ttyS* 2>/dev/null)
  COMPREPLY=($(compgen -W "$ports" -- "$1"))
}

_kalvera_bench() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --config|--save|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --trace-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --port) _kalvera_serial_ports "$cur"; return ;;
    --transport) COMPREPLY=($(compgen -W "serial: tcp: COM1:9600:8N1" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "json csv jsonl" -- "$cur")); return ;;
    --framing) COMPREPLY=($(compgen -W "8N1 8E1 8O1 8N2 7E1 7O1" -- "$cur")); return ;;
    --baud) COMPREPLY=($(compgen -W "1200 2400 4800 9600 19200 38400 57600 115200" -- "$cur")); return ;;
    --device|--tag|--timeout|--interval|--read-retry|--write-retry|--lost-after|--scan-ms|--trace-max-size|--write|--duration|--scan)
      return ;;
  esac
  COMPREPLY=($(compgen -W "--help --version --config --transport --port --baud --framing --device --tag --timeout
    --interval --read-retry --write-retry --lost-after --scan-ms --trace-dir --trace-max-size --write --once
    --format --output --duration --allow-rejected --scan --save --list-ports" -- "$cur"))
}

_kalvera_sim() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --fault) COMPREPLY=($(compgen -W "1=silent 1=badsum 1=truncate 1=slow: 1=late: 1=flap: 1=noise: 1=none" -- "$cur")); return ;;
    --tcp|--devices|--seed|--gap) return ;;
  esac
  COMPREPLY=($(compgen -W "--help --version --pty --tcp --devices --fault --seed --gap --trace" -- "$cur"))
}

complete -F _kalvera_bench kalvera-bench
complete -F _kalvera_sim kalvera-sim
