#!/usr/bin/env bash
# The bash completion the package installs, loaded into bash: it completes
# rfidctl's commands, their options and the options' values as rfidctl's own
# --help gives them.
# usage: test_completion.sh RFIDCTL COMPLETION
set -u
rfidctl=$1
source "$2" || exit 1
failures=0

# expect WORDS... = REPLIES: completing the last word gives these replies.
expect() {
    local words=() want
    while [[ $1 != = ]]; do words+=("$1"); shift; done
    shift
    want=$*
    COMP_WORDS=("$rfidctl" "${words[@]}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _rfidctl
    local got="${COMPREPLY[*]}"
    if [[ $got != "$want" ]]; then
        echo "rfidctl ${words[*]}<TAB>: got '$got', wanted '$want'"
        failures=$((failures + 1))
    fi
}

[[ $(complete -p rfidctl) == "complete -F _rfidctl rfidctl" ]] || { echo "not registered"; exit 1; }
expect mif = mifare
expect mifare re = read restore
expect typeb idcard "" = file-id id
expect iso15693 dump --o = --out
expect --json mifare read --block 4 --co = --count
expect --reader "" = hid virtual pcsc
expect watch --family "" = mifare ultralight typeb iso15693 all
expect ultralight dump --format "" = bin eml json pm3 mfd
expect system mode p = passive
# Lists the value's name does not show, from the help's "values:" lines.
expect system baud "" = 9600 19200 38400 57600 115200
expect system baud 1 = 19200 115200
expect format set --format 0 = 0F 0A 0C 03 0B 0D 09 08 06 05 07 01 02 00 0E
expect format set --format 0A --buzzer "" = big small
expect dump convert --in-format "" = bin eml json pm3 mfd
# An option of the command and of every command alike is offered once.
expect provision --d = --device
expect watch --dev = --device
expect --ver = --verbose --version
# Every command --help lists is completed from its first letters.
while read -r command; do
    words=($command)
    last=${words[${#words[@]} - 1]}
    COMP_WORDS=("$rfidctl" "${words[@]:0:${#words[@]}-1}" "${last:0:2}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _rfidctl
    [[ " ${COMPREPLY[*]} " == *" $last "* ]] || { echo "'$command' not completed"; failures=$((failures + 1)); }
done < <(_rfidctl_commands "$rfidctl")
# No command offers an option twice.
while read -r command; do
    COMP_WORDS=("$rfidctl" $command "--")
    COMP_CWORD=${#COMP_WORDS[@]}
    COMP_CWORD=$((COMP_CWORD - 1))
    COMPREPLY=()
    _rfidctl
    twice=$(printf '%s\n' "${COMPREPLY[@]}" | sort | uniq -d)
    [[ -z $twice ]] || { echo "'$command' offers $twice twice"; failures=$((failures + 1)); }
done < <(_rfidctl_commands "$rfidctl")
echo "$failures failures"
((failures == 0))
