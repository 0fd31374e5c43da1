# Bash completion for qvr: its verbs, then what each verb reads (ROMs, game
# folders, files) and pack's options.
_qvr() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local IFS=$'\n'
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W $'ls\ncheck\ncat\npack\nunpack\nnew\nbs\nrle\nsnd\n--help\n--version' -- "$current"))
    return
  fi
  compopt -o filenames 2>/dev/null
  case ${COMP_WORDS[1]}:$COMP_CWORD in
    ls:2 | cat:2 | unpack:2) COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.qvr' -- "$current")) ;;
    check:2) COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.qvr' -- "$current")) ;;
    pack:2 | unpack:3 | new:2) COMPREPLY=($(compgen -d -- "$current")) ;;
    bs:2 | rle:2 | snd:2) COMPREPLY=($(compgen -W $'encode\ndecode' -- "$current")) ;;
    pack:*)
      if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W $'--plain\n--force' -- "$current"))
      else
        COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.qvr' -- "$current"))
      fi
      ;;
    cat:3) COMPREPLY=($(compgen -W "$(qvr ls "${COMP_WORDS[2]}" 2>/dev/null | cut -f 2)" -- "$current")) ;;
    *) COMPREPLY=($(compgen -f -- "$current")) ;;
  esac
}
complete -F _qvr qvr
