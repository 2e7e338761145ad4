# bash completion for vilmpak: commands, their options and option values,
# archives (.pak, .kzn) and folders where files are asked for, and the entry
# names of the archive already typed for extract and cat.

# Names of the entries of archive $1, one per line, read from vilmpak list.
_vilmpak_entries() {
    local line
    "${_vilmpak_program:-vilmpak}" list -- "$1" 2>/dev/null | while IFS= read -r line; do
        # The name begins in column 41; the total line has no method.
        [[ ${line:0:1} != " " ]] && printf '%s\n' "${line:40}"
    done
}

# Folders, and files whose names end in .pak or .kzn (in any case).
_vilmpak_archives() {
    local name
    compgen -f -- "$1" | while IFS= read -r name; do
        if [[ -d $name ]]; then
            printf '%s\n' "$name"
        else
            case ${name,,} in
                *.pak | *.kzn) printf '%s\n' "$name" ;;
            esac
        fi
    done
}

_vilmpak() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local _vilmpak_program=${COMP_WORDS[0]}
    local IFS=$'\n'
    COMPREPLY=()

    # The command: the first word after the program that is not an option.
    local command="" at i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            at=$i
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W $'list\nextract\ncreate\ntest\ncat\n--help\n--version' -- "$cur"))
        return
    fi

    case $prev in
        -C | --directory)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        -m | --method)
            COMPREPLY=($(compgen -W $'1\n3' -- "$cur"))
            return
            ;;
        -l | --level)
            COMPREPLY=($(compgen -W $'0\n1' -- "$cur"))
            return
            ;;
    esac

    local options=$'-h\n--help'
    case $command in
        list) options+=$'\n--json' ;;
        extract) options+=$'\n-C\n--directory\n-k\n--keep-old-files\n-v\n--verbose\n-q\n--quiet' ;;
        create) options+=$'\n-m\n--method\n-l\n--level\n-f\n--force\n-v\n--verbose\n-q\n--quiet' ;;
        test) options+=$'\n-v\n--verbose\n-q\n--quiet' ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Which positional argument this is; the first is the archive.
    local archive="" n=0
    for ((i = at + 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -C | --directory | -m | --method | -l | --level) ((i++)) ;;
            -*) ;;
            *)
                ((n == 0)) && archive=${COMP_WORDS[i]}
                ((n++))
                ;;
        esac
    done
    if ((n == 0)); then
        compopt -o filenames 2>/dev/null
        if [[ $command == create ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
        else
            COMPREPLY=($(_vilmpak_archives "$cur"))
        fi
        return
    fi
    case $command in
        create)
            if ((n == 1)); then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        extract | cat)
            if [[ $command == extract || n -eq 1 ]]; then
                compopt -o filenames 2>/dev/null
                local name
                for name in $(_vilmpak_entries "$archive"); do
                    [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
                done
            fi
            ;;
    esac
}
complete -F _vilmpak vilmpak
