# Bash completion for qvr: its verbs, then what each verb reads (ROMs, game
# folders, pictures, files) and their options.
_qvr() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local IFS=$'\n'
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W $'ls\ncheck\ncat\npack\nunpack\nnew\npictures\ninstall\nbs\nrle\nsnd\n--help\n--version' -- "$current"))
    return
  fi
  compopt -o filenames 2>/dev/null
  case ${COMP_WORDS[1]}:$COMP_CWORD in
    ls:2 | cat:2 | unpack:2) COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.qvr' -- "$current")) ;;
    check:2 | install:2) COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.qvr' -- "$current")) ;;
    pictures:2)
      COMPREPLY=($(compgen -d -- "$current") $(compgen -f -X '!*.png' -- "$current") $(compgen -f -X '!*.qvr' -- "$current"))
      ;;
    pack:2 | unpack:3 | new:2 | pictures:4) COMPREPLY=($(compgen -d -- "$current")) ;;
    pictures:3) COMPREPLY=() ;;
    bs:2 | rle:2 | snd:2) COMPREPLY=($(compgen -W $'encode\ndecode' -- "$current")) ;;
    new:*)
      [[ ${COMP_WORDS[COMP_CWORD - 1]} == --title ]] || COMPREPLY=($(compgen -W '--title' -- "$current"))
      ;;
    pictures:*)
      local previous=${COMP_WORDS[COMP_CWORD - 1]}
      [[ $previous == --label || $previous == --colour ]] || COMPREPLY=($(compgen -W $'--label\n--colour' -- "$current"))
      ;;
    install:*)
      if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W '--force' -- "$current"))
      else
        COMPREPLY=($(compgen -d -- "$current"))
      fi
      ;;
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
