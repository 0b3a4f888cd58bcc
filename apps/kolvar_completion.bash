# bash completion for kolvar: the subcommands, their options, the choices of
# an option that has them, serial devices after --serial, and files after
# --store and for a subcommand's file argument. All of it is read from the program's own --help and `kolvar
# ports`, so it cannot fall behind the program.

# The options of `kolvar [SUBCOMMAND] --help`, one a line as "NAME TYPE",
# TYPE being the kind of value it takes ("PATH", "TEXT:{standard,high,metrology}", ...) or
# "-" for a flag.
_kolvar_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null | awk '
    /^  -/ {
      sub(/^  /, "")
      sub(/  .*/, "")
      count = split($0, words, " ")
      type = (count > 1 && words[2] !~ /:$/) ? words[2] : "-"
      names = split(words[1], name, ",")
      for (i = 1; i <= names; i++) print name[i], type
    }'
}

_kolvar_subcommands() {
  "$1" --help 2>/dev/null |
    awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }'
}

_kolvar_reply_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_kolvar() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits --option=value at the "=".
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()

  local sub="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      sub=${COMP_WORDS[i]}
      break
    fi
  done
  if [[ -z $sub ]]; then
    if [[ $cur == -* ]]; then
      _kolvar_reply_words "$(_kolvar_options "$program" | cut -d' ' -f1)" "$cur"
    else
      _kolvar_reply_words "$(_kolvar_subcommands "$program")" "$cur"
    fi
    return 0
  fi

  local options type choices
  options=$(_kolvar_options "$program" "$sub")
  type=$(awk -v name="$prev" '$1 == name { print $2; exit }' <<<"$options")
  if [[ $prev == -* && -n $type && $type != "-" ]]; then
    case "$prev:$type" in
      *:*\{*\})
        choices=${type#*\{}
        choices=${choices%\}}
        _kolvar_reply_words "${choices//,/ }" "$cur"
        ;;
      --serial:*)
        _kolvar_reply_words "$("$program" ports 2>/dev/null |
          awk '$1 ~ /^\/dev\// { print $1 }')" "$cur"
        if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        ;;
      --store:* | *:FILE | *:PATH)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
    esac
    return 0
  fi
  # A subcommand that takes a file (kolvar gateway CONFIG) gets the files.
  if [[ $cur != -* ]] && "$program" "$sub" --help 2>/dev/null | grep -q '^Positionals:'; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi
  _kolvar_reply_words "$(cut -d' ' -f1 <<<"$options")" "$cur"
}

complete -F _kolvar kolvar
