# Bash completion of the JQT Tagline System's commands.
#
# bash-completion loads a command's completion from a file of the
# command's name: this one script is installed under each name, and sets
# up every command whichever name loaded it. It needs nothing of
# bash-completion itself, so it can also be sourced alone (from ~/.bashrc).
#
# A new command with dashed options (as jqt-edit, jqt-find and jqt-import
# have): its options in _jqt_options, those followed by a directory or a
# file in _jqt_dir_options or _jqt_file_options, whether its other words
# are no file names in _jqt_no_files, and its name in the list at the end; cmake/install.cmake installs this script under each name listed in
# JQT_COMPLETED_COMMANDS.

declare -gA _jqt_options=(
  [jqt-edit]="-P -H -E -Q -h --help --"
  [jqt-find]="-i -c -H -P -h --help --version --"
  [jqt-add]="-H -P --from -h --help --version --"
  [jqt-import]="-f -p -h --help --version --"
)
declare -gA _jqt_dir_options=(
  [jqt-edit]="-P"
  [jqt-find]="-P"
  [jqt-add]="-P"
)
declare -gA _jqt_file_options=(
  [jqt-add]="--from"
)
# jqt-find's other word is a pattern, jqt-add's are a tag's lines.
declare -gA _jqt_no_files=(
  [jqt-find]=1
  [jqt-add]=1
)

# Adds to COMPREPLY the names that `compgen -$1` gives for the start $2
# (d: directories, f: files and directories), quoted as the shell reads
# them, each with $3 in front (what the word bash replaces holds before
# the name) and each directory with its "/".
_jqt_add_names() {
  local name
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$3$(printf '%q' "$name")/")
    else
      COMPREPLY+=("$3$(printf '%q' "$name")")
    fi
  done < <(compgen "-$1" -- "$2")
}

# A lone reply that a name or a value goes on from (a directory, "P=")
# takes no space after it.
_jqt_space_replies() {
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *[/=] ]]; then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}

# Reads the word under the cursor as an inserter argument KEY=VALUE:
# sets _jqt_key (its first letter, upper case, where an "=" follows it),
# _jqt_value and _jqt_kept (what a reply must begin with: "P=" where bash
# replaces the whole word, empty where "=" broke the word in two).
_jqt_read_assignment() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-}
  _jqt_key="" _jqt_value=$cur _jqt_kept=""
  if [[ $cur == "=" && $COMP_CWORD -ge 2 ]]; then
    _jqt_key=$prev _jqt_value=""
  elif [[ $prev == "=" && $COMP_CWORD -ge 3 ]]; then
    _jqt_key=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == ?=* ]]; then
    _jqt_key=${cur:0:1} _jqt_value=${cur:2} _jqt_kept=${cur:0:2}
  fi
  _jqt_key=${_jqt_key^^}
  [[ ${#_jqt_key} -eq 1 ]] || _jqt_key=""
}

# JQT: the option letters, P= with a directory, F= with a file; a bare
# word is a message file too, unless its first letter is an option's.
_jqt_complete_JQT() {
  local cur=${COMP_WORDS[COMP_CWORD]} name
  _jqt_read_assignment
  COMPREPLY=()
  case $_jqt_key in
    P) _jqt_add_names d "$_jqt_value" "$_jqt_kept" ;;
    F) _jqt_add_names f "$_jqt_value" "$_jqt_kept" ;;
    *)
      _jqt_add_names f "$cur" ""
      # A word that begins with an option's letter is read as that
      # option: such a file is given as F=name, so it is left out here.
      local -a files=("${COMPREPLY[@]}")
      mapfile -t COMPREPLY < <(compgen -W "E O Q H P= F= -" -- "$cur")
      for name in "${files[@]}"; do
        [[ $name == [EeOoQqHhPp]* ]] || COMPREPLY+=("$name")
      done
      ;;
  esac
  _jqt_space_replies
}

# JQTComp: the option letters, and the library path, which is put in
# front of the file names as it is: a directory, ended with its "/".
_jqt_complete_JQTComp() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  mapfile -t COMPREPLY < <(compgen -W "H V" -- "$cur")
  _jqt_add_names d "$cur" ""
  _jqt_space_replies
}

# A command with dashed options (named in $1, as bash passes it): its
# options, a directory or a file after those that take one, files else.
_jqt_complete_dashed() {
  local command=${1##*/}
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-}
  COMPREPLY=()
  if [[ " ${_jqt_dir_options[$command]:-} " == *" $prev "* ]]; then
    _jqt_add_names d "$cur" ""
  elif [[ " ${_jqt_file_options[$command]:-} " == *" $prev "* ]]; then
    _jqt_add_names f "$cur" ""
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_jqt_options[$command]:-}" -- "$cur")
  elif [[ -z ${_jqt_no_files[$command]:-} ]]; then
    _jqt_add_names f "$cur" ""
  fi
  _jqt_space_replies
}

complete -F _jqt_complete_JQT JQT
complete -F _jqt_complete_JQTComp JQTComp
complete -F _jqt_complete_dashed jqt-edit jqt-find jqt-import jqt-add
