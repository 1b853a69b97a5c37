# bash completion for rfidctl: its commands, options and their values. They
# are taken from rfidctl's own --help, so that every command and option it
# has is completed, and nothing it does not have.

# The help of the command words given ("" for the whole program).
_rfidctl_help() {
    "$1" "${@:2}" --help 2>/dev/null
}

# The command paths the help lists ("mifare read", "system baud"), one a line.
_rfidctl_commands() {
    _rfidctl_help "$1" | sed -n '/^commands:$/,/^$/p' | sed '1d;$d' | cut -c1-31 |
        awk '{ line = ""; for (i = 1; i <= NF; i++) if ($i ~ /^[a-z0-9-]+$/) line = line (line == "" ? "" : " ") $i; print line }'
}

# The options of a command, with what their value stands for: "--block N";
# an option that is both the command's and a common one once, the command's.
_rfidctl_options() {
    # A value's name follows its option after one blank; a flag's help after many.
    _rfidctl_help "$@" | sed -n '/^values:$/q;p' | sed -nE 's/^  (--[a-z0-9-]+)( [^ ]+)?.*/\1\2/p' |
        awk '!seen[$1]++'
}

# The values the help lists for an option or a positional word whose name
# does not show them ("--format", "RATE"): its "values:" line, words only.
_rfidctl_values() {
    local name=$1
    shift
    _rfidctl_help "$@" | sed -n '/^values:$/,/^$/p' | awk -v name="$name" '$1 == name { $1 = ""; print }'
}

_rfidctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    local commands options path=() i word
    commands=$(_rfidctl_commands "$program")

    # The command words typed so far; option values are none of them.
    local skip=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $skip ]]; then
            skip=
            continue
        fi
        if [[ $word == --?* ]]; then
            [[ $word == *=* ]] && continue
            options=$(_rfidctl_options "$program" "${path[@]}")
            grep -qE "^$word [^ ]" <<<"$options" && skip=1
            continue
        fi
        [[ $word == -* ]] && continue
        if grep -qE "^${path[*]:+${path[*]} }$word( |$)" <<<"$commands"; then
            path+=("$word")
        fi
    done

    options=$(_rfidctl_options "$program" "${path[@]}")
    # The value of an option: its words (big|small), a file, a reader.
    if [[ $prev == --?* ]]; then
        local value
        value=$(grep -E "^$prev [^ ]" <<<"$options" | head -n 1 | cut -d' ' -f2)
        if [[ -n $value ]]; then
            local listed
            listed=$(_rfidctl_values "$prev" "$program" "${path[@]}")
            if [[ -n $listed ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$listed" -- "$cur")
            else
                case $value in
                *\|*) mapfile -t COMPREPLY < <(compgen -W "${value//|/ }" -- "$cur") ;;
                FILE | PROFILE) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
                ID) mapfile -t COMPREPLY < <(compgen -W "$("$program" -q readers 2>/dev/null)" -- "$cur") ;;
                *) COMPREPLY=() ;;
                esac
            fi
            return 0
        fi
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(cut -d' ' -f1 <<<"$options") -h -V -q -v --" -- "$cur")
        return 0
    fi
    # The next word of the commands under the words typed.
    local next
    next=$(sed -nE "s/^${path[*]:+${path[*]} }([a-z0-9-]+).*/\1/p" <<<"$commands" | sort -u)
    if [[ -n $next ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$next" -- "$cur")
    elif [[ ${path[*]} == "provision" ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        # What follows the words: the words of "active|passive" and the like.
        # or the list of its "values:" line ("RATE").
        local words positional
        words=$(_rfidctl_help "$program" "${path[@]}" | sed -nE '1s/^usage: rfidctl .* ([a-z0-9|-]+\|[a-z0-9|-]+) .*/\1/p')
        if [[ -z $words ]]; then
            positional=$(_rfidctl_help "$program" "${path[@]}" | sed -nE '1s/^usage: rfidctl .* ([A-Z]+) \[options\]$/\1/p')
            [[ -n $positional ]] && words=$(_rfidctl_values "$positional" "$program" "${path[@]}")
        fi
        mapfile -t COMPREPLY < <(compgen -W "${words//|/ }" -- "$cur")
    fi
    return 0
}

complete -F _rfidctl rfidctl
