# Bash completion for qvplay: its options, a value's kind after an option
# that takes one, and .qvr files and game folders.
_qvplay() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n'  # file names may hold spaces
  case $previous in
    --root) COMPREPLY=($(compgen -d -- "$current")); return ;;
    --input | --wav | --record | --replay | --frame-log) COMPREPLY=($(compgen -f -- "$current")); return ;;
    --scale | --ticks | --audio-frames | --shot | --shot-every) COMPREPLY=(); return ;;
    --calendar) COMPREPLY=($(compgen -W now -- "$current")); return ;;
    --lcd) COMPREPLY=($(IFS=$' \n' compgen -W "off soft strong" -- "$current")); return ;;
  esac
  if [[ $current == -* ]]; then
    local options='--help --version --root --scale --fullscreen --smooth --sharp --audio-frames
      --watch --headless --ticks --input --shot --shot-every --strict --wav --draw-every-tick --calendar --lcd
      --record --overwrite --replay --replay-other-rom --save-values --frame-log'
    COMPREPLY=($(IFS=$' \n' compgen -W "$options" -- "$current"))
  else
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.qvr' -- "$current"))
  fi
}
complete -F _qvplay qvplay
